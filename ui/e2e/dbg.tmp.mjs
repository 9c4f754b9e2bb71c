import {
  startBrowserMode,
  launchChromium,
  answerFolderPicker,
  makeVideo,
  makeImage,
  makeTempDir,
} from './support/harness.mjs';
import path from 'node:path';
const lib = path.join(makeTempDir('rk-dbg-'), 'lib');
makeVideo(path.join(lib, '中国电影', '长城.mp4'));
makeImage(path.join(lib, '中国电影', '长城.jpg'), 'red');
makeVideo(path.join(lib, '中国电影', '黄河.mp4'));
makeImage(path.join(lib, '中国电影', '黄河.png'), 'blue');
makeVideo(path.join(lib, 'top.mp4'));
const server = await startBrowserMode({ exe: '/work/main/build/h7/bin/reelkeeper' });
const b = await launchChromium();
const page = await b.context.newPage();
const t0 = Date.now();
page.on('console', (m) =>
  console.log(((Date.now() - t0) / 1000).toFixed(2), '[page]', m.text().slice(0, 150)),
);
page.on('request', (r) => {
  const u = new URL(r.url());
  if (u.pathname.startsWith('/ipc/'))
    console.log(
      ((Date.now() - t0) / 1000).toFixed(2),
      '->',
      decodeURIComponent(u.pathname),
      r.postData()?.slice(0, 100),
    );
});
page.on('response', async (r) => {
  const u = new URL(r.url());
  if (u.pathname.startsWith('/ipc/'))
    console.log(
      ((Date.now() - t0) / 1000).toFixed(2),
      '<-',
      decodeURIComponent(u.pathname),
      r.status(),
      (await r.text()).slice(0, 80),
    );
});
await answerFolderPicker(page, lib);
await page.goto(server.url);
await page.getByRole('button', { name: '添加文件夹' }).click();
await page.getByRole('button', { name: '选择', exact: true }).click();
await page.waitForTimeout(500);
await page.getByRole('button', { name: '添加', exact: true }).click();
await page.waitForSelector('.directory-node');
await page.waitForTimeout(3000);
console.log('==== set cover');
await page.locator('.directory-node .folder-node').first().click();
await page.waitForTimeout(2000);
await page.locator('.set-cover-action-btn').nth(1).click();
await page.waitForTimeout(1000);
await page.getByLabel('返回根目录').click();
await page.waitForTimeout(3000);
console.log(
  'tile src',
  (await page.locator('.folder-cover img').first().getAttribute('src')).slice(0, 40),
);
console.log('==== reload');
await page.reload();
await page.waitForTimeout(6000);
console.log(
  'tile src',
  (await page.locator('.folder-cover img').first().getAttribute('src')).slice(0, 40),
);
await page.screenshot({ path: '/tmp/h7/dbg/after-reload.png' });
await b.close();
await server.stop();
