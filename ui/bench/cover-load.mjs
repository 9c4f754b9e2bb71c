// SPDX-License-Identifier: MIT
// Measures, in Chromium against browser mode, a folder of many videos with covers: the time until
// the cards are drawn and until every cover is shown (first with the scan, then from the cached
// tree after a reload), and the bridge's median round trip per command against a plain GET of a
// small asset in the same run. It reports figures; it asserts nothing.
//
//   node bench/cover-load.mjs [--videos 500] [--rounds 200]      (RK_EXE names the executable)
import { rmSync } from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';
import {
  answerFolderPicker,
  copyInto,
  launchChromium,
  makeImage,
  makeTempDir,
  makeVideo,
  startBrowserMode,
} from '../e2e/support/harness.mjs';

const { values } = parseArgs({
  options: {
    videos: { type: 'string', default: '500' },
    rounds: { type: 'string', default: '200' },
  },
});
const videoCount = Number(values.videos);
const rounds = Number(values.rounds);

const workDir = makeTempDir('rk-bench-');
const library = path.join(workDir, 'library');
const seedVideo = path.join(workDir, 'seed.mp4');
const seedCover = path.join(workDir, 'seed.jpg');
makeVideo(seedVideo);
makeImage(seedCover, 'teal', '320x180');
for (let i = 0; i < videoCount; i += 1) {
  const stem = `clip-${String(i).padStart(4, '0')}`;
  copyInto(seedVideo, path.join(library, `${stem}.mp4`));
  copyInto(seedCover, path.join(library, `${stem}.jpg`));
}

const server = await startBrowserMode();
const browser = await launchChromium();
const page = await browser.context.newPage();
page.setDefaultTimeout(30 * 60_000);
await answerFolderPicker(page, library);

const CARD_IMAGE = '.video-cover [role="region"] > img';
async function timeUntilShown(start) {
  await page.waitForFunction(
    (n) => document.querySelectorAll('.video-card').length >= n,
    videoCount,
    {
      polling: 50,
    },
  );
  const cards = performance.now() - start;
  await page.waitForFunction(
    ([selector, n]) =>
      [...document.querySelectorAll(selector)].filter((img) =>
        img.getAttribute('src')?.startsWith('data:'),
      ).length >= n,
    [CARD_IMAGE, videoCount],
    { polling: 100 },
  );
  return { cards, covers: performance.now() - start };
}

try {
  await page.goto(server.url);
  await page.getByRole('button', { name: '添加文件夹' }).click();
  await page.getByRole('button', { name: '选择', exact: true }).click();
  await page.waitForFunction(() => document.querySelector('#folderPath')?.value);
  let start = performance.now();
  await page.getByRole('button', { name: '添加', exact: true }).click();
  const scanned = await timeUntilShown(start);

  start = performance.now();
  await page.reload();
  const cached = await timeUntilShown(start);

  // Round trips from inside the page, over the same connection the page itself uses.
  const trips = await page.evaluate(
    async ({ rounds: n, probe, token }) => {
      const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
      async function measure(request) {
        const times = [];
        for (let i = 0; i < n; i += 1) {
          const t0 = performance.now();
          const response = await request();
          await response.arrayBuffer();
          times.push(performance.now() - t0);
        }
        return median(times);
      }
      const ipc = (name, args) => () =>
        fetch(`/ipc/${encodeURIComponent(name)}`, {
          method: 'POST',
          credentials: 'same-origin',
          headers: { 'Content-Type': 'application/json', 'X-Reelkeeper-Token': token },
          body: JSON.stringify(args),
        });
      return {
        asset: await measure(() => fetch('/favicon.svg', { cache: 'no-store' })),
        get_root_folders: await measure(ipc('get_root_folders', {})),
        check_file_exists: await measure(ipc('check_file_exists', { path: probe })),
        find_cover_for_video: await measure(
          ipc('find_cover_for_video', { videoPath: probe.replace(/jpg$/, 'mp4') }),
        ),
      };
    },
    { rounds, probe: path.join(library, 'clip-0000.jpg'), token: server.token },
  );

  const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;
  const millis = (ms) => `${ms.toFixed(2)} ms`;
  console.log(`videos with covers: ${videoCount}`);
  console.log(
    `first add (scan):  cards drawn ${seconds(scanned.cards)}, all covers ${seconds(scanned.covers)}`,
  );
  console.log(
    `reload (cached):   cards drawn ${seconds(cached.cards)}, all covers ${seconds(cached.covers)}`,
  );
  console.log(`median round trip over ${rounds} calls: GET small asset ${millis(trips.asset)}`);
  for (const name of ['get_root_folders', 'check_file_exists', 'find_cover_for_video']) {
    console.log(
      `  ${name}: ${millis(trips[name])} (${(trips[name] / trips.asset).toFixed(2)}x the asset GET)`,
    );
  }
} finally {
  await browser.close();
  await server.stop();
  rmSync(workDir, { recursive: true, force: true });
}
