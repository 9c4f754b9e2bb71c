// SPDX-License-Identifier: MIT
// One user's session against the real native side: a generated library is added through the
// folder picker, browsed, searched, sorted, previewed, given a folder cover, reloaded and removed.
import { readFileSync, utimesSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import type { Page, Request } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  answerFolderPicker,
  launchChromium,
  makeImage,
  makeTempDir,
  makeVideo,
  startBrowserMode,
  watchCommands,
  type BrowserModeServer,
  type Chromium,
} from './support/harness.mjs';
import {
  artefactsDir,
  finish,
  openPage,
  pickFolder,
  poll,
  stopAfterFirstFailure,
} from './support/suite';

const artefacts = artefactsDir();

let workDir: string;
let library: string;
let server: BrowserModeServer;
let browser: Chromium;
let page: Page;
const pageErrors: string[] = [];
const ipcCalls: string[] = [];
const consoleLines: string[] = [];

const base64Of = (file: string) => readFileSync(file).toString('base64');
const at = (year: number) => new Date(`${year}-06-01T12:00:00Z`);

function buildLibrary(root: string) {
  makeVideo(path.join(root, '中国电影', '长城.mp4'));
  makeImage(path.join(root, '中国电影', '长城.jpg'), 'red');
  makeVideo(path.join(root, '中国电影', '黄河.mp4'));
  makeImage(path.join(root, '中国电影', '黄河.png'), 'blue');
  makeVideo(path.join(root, 'Alpha', 'alpha-clip.mkv'));
  makeVideo(path.join(root, 'beta', 'nested', 'deep.mp4'));
  makeImage(path.join(root, 'beta', 'nested', 'deep.jpg'), 'green');
  makeVideo(path.join(root, 'sunrise.mp4'), { seconds: 2 });
  makeImage(path.join(root, 'sunrise.jpg'), 'yellow');
  makeVideo(path.join(root, 'My.Trip.2020.mp4'));
  // Distinct times give the time sort a known order: beta, Alpha, 中国电影; My.Trip, sunrise.
  utimesSync(path.join(root, '中国电影'), at(2020), at(2020));
  utimesSync(path.join(root, 'Alpha'), at(2021), at(2021));
  utimesSync(path.join(root, 'beta'), at(2022), at(2022));
  utimesSync(path.join(root, 'sunrise.mp4'), at(2019), at(2019));
  utimesSync(path.join(root, 'My.Trip.2020.mp4'), at(2023), at(2023));
}

async function shot(name: string) {
  await page.screenshot({ path: path.join(artefacts, `${name}.png`), fullPage: true });
}

// The cover itself, not the magnified copy that the lens adds while the pointer is over it.
const cardImage = '.video-cover [role="region"] > img';
const texts = (selector: string) => page.locator(selector).allTextContents();
const tile = (name: string) =>
  page.locator('.directory-node').filter({ has: page.locator(`.folder-name:text-is("${name}")`) });
const tileCover = (name: string) => tile(name).locator('.folder-cover img');

/** Waits until every shown video card has a resolved cover (a data URL or the placeholder). */
async function coversSettled(expectedDataUrls: number) {
  await poll(async () =>
    page
      .locator(cardImage)
      .evaluateAll(
        (images) =>
          images.filter((img) => (img.getAttribute('src') ?? '').startsWith('data:')).length,
      ),
  ).toBeGreaterThanOrEqual(expectedDataUrls);
}

beforeAll(async () => {
  workDir = makeTempDir('rk-e2e-');
  library = path.join(workDir, '影视库');
  buildLibrary(library);
  server = await startBrowserMode();
  browser = await launchChromium();
  page = await openPage(browser, pageErrors);
  page.on('console', (message) => consoleLines.push(`[${message.type()}] ${message.text()}`));
  watchCommands(page, {
    onCall: (name, args) => {
      ipcCalls.push(name);
      consoleLines.push(`[ipc] ${name} ${JSON.stringify(args)}`);
    },
    onReply: (name, _ok, status) => consoleLines.push(`[ipc] ${name} -> ${status}`),
  });
  page.on('request', (request: Request) => {
    consoleLines.push(`[req] ${decodeURIComponent(new URL(request.url()).pathname)}`);
  });
  page.on('requestfailed', (request) =>
    consoleLines.push(`[failed] ${request.url()} ${request.failure()?.errorText}`),
  );
  await answerFolderPicker(page, library);
  await page.goto(server.url);
});

afterAll(async () => {
  // Kept beside the screenshots: the page's console and the native side's output.
  writeFileSync(path.join(artefacts, 'page-console.log'), consoleLines.join('\n'));
  await finish({ artefacts, server, browser, workDir });
});

stopAfterFirstFailure(() => page, artefacts);

describe('a library in the browser', () => {
  it('starts with nothing registered', async () => {
    await poll(() => page.locator('.sidebar').count()).toBe(1);
    expect(await page.locator('.folder-item').count()).toBe(0);
    await poll(() => page.locator('.empty-state').count()).toBe(1);
    expect(await texts('.history-empty p')).toEqual(['暂无历史记录', '添加文件夹后会自动保存']);
  });

  it('adds the folder chosen in the picker and shows tiles and cards with covers and probe chips', async () => {
    await pickFolder(page, library);
    expect(await page.locator('#folderName').inputValue()).toBe('影视库');
    await page.getByRole('button', { name: '添加', exact: true }).click();

    await poll(() => page.locator('.modal-overlay').count(), 60_000).toBe(0);
    await poll(() => texts('.folder-item .folder-name')).toEqual(['影视库']);
    expect(await texts('.directory-node .folder-name')).toEqual(['中国电影', 'beta', 'Alpha']);
    expect(await texts('.video-title')).toEqual(['sunrise', 'My']);
    expect(await texts('.current-directory-info p')).toEqual(['包含 2 个视频文件，3 个文件夹']);

    const sunrise = page.locator('.video-card').first();
    expect(await sunrise.locator('.video-resolution').textContent()).toBe('160x120');
    expect(await sunrise.locator('.video-duration').textContent()).toBe('0:02');
    expect(await sunrise.locator('.video-container-format').textContent()).toBe('MP4');

    await coversSettled(1);
    const [sunriseCover, tripCover] = await page
      .locator(cardImage)
      .evaluateAll((images) => images.map((img) => img.getAttribute('src')));
    expect(sunriseCover).toBe(
      `data:image/jpeg;base64,${base64Of(path.join(library, 'sunrise.jpg'))}`,
    );
    expect(tripCover).toBe('/placeholder-cover.jpg');

    // beta has no videos of its own: its tile takes the first cover found below it.
    await poll(() => tileCover('beta').getAttribute('src')).toBe(
      `data:image/jpeg;base64,${base64Of(path.join(library, 'beta', 'nested', 'deep.jpg'))}`,
    );
    expect(await tileCover('Alpha').getAttribute('src')).toBe('/placeholder-cover.jpg');
    expect(await texts('.history-item .history-name')).toEqual(['影视库']);
    await shot('01-library-grid');
  });

  it('enters folders and comes back through the breadcrumb and the back button', async () => {
    await tile('beta').locator('.folder-node').click();
    await tile('nested').locator('.folder-node').click();
    expect(await texts('.breadcrumb-text')).toEqual(['影视库', 'beta', 'nested']);
    expect(await texts('.video-title')).toEqual(['deep']);
    await page.getByLabel('进入 beta 文件夹').click();
    expect(await texts('.directory-node .folder-name')).toEqual(['nested']);

    await page.getByLabel('返回根目录').click();
    await poll(() => texts('.directory-node .folder-name')).toEqual(['中国电影', 'beta', 'Alpha']);

    await tile('中国电影').locator('.folder-node').click();
    await poll(() => texts('.video-title')).toHaveLength(2);
    await coversSettled(2);
    await shot('02-folder');
    await page.goBack();
    await poll(() => texts('.directory-node .folder-name')).toEqual(['中国电影', 'beta', 'Alpha']);
    expect(new URL(page.url()).hash).toBe('#root');
  });

  it('searches by pinyin initials and sorts by time', async () => {
    const search = page.getByPlaceholder('搜索文件夹或视频名称...');
    await search.fill('zgdy');
    await poll(() => texts('.directory-node .folder-name')).toEqual(['中国电影']);
    expect(await page.locator('.video-card').count()).toBe(0);
    await search.fill('');

    await page.locator('.sort-container button').click();
    await page.getByRole('option', { name: '按修改时间排序' }).click();
    await poll(() => texts('.directory-node .folder-name')).toEqual(['beta', 'Alpha', '中国电影']);
    expect(await texts('.video-title')).toEqual(['My', 'sunrise']);
  });

  it('switches to the list view and back', async () => {
    await page.getByTitle('列表视图').click();
    expect(await page.locator('.directory-node.list-mode').count()).toBe(3);
    expect(await page.locator('.video-card.list-mode').count()).toBe(2);
    expect(await page.locator('.folder-cover').count()).toBe(0);
    await shot('03-library-list');
    await page.getByTitle('网格视图').click();
    expect(await page.locator('.video-card.list-mode').count()).toBe(0);
  });

  it('previews covers one after another', async () => {
    // Sorted by time: My.Trip first (no cover), then sunrise.
    await page.locator('.video-card').first().hover();
    await page.locator('.preview-action-btn').first().click();
    const counter = page.locator('.preview-counter');
    expect(await counter.textContent()).toBe('1 / 2');
    expect(await page.locator('.preview-title').textContent()).toBe('My.Trip.2020.mp4');
    expect(await page.locator('.preview-image').getAttribute('src')).toBe('/placeholder-cover.jpg');

    await page.keyboard.press('ArrowRight');
    expect(await counter.textContent()).toBe('2 / 2');
    expect(await page.locator('.preview-image').getAttribute('src')).toMatch(
      /^data:image\/jpeg;base64,/,
    );
    await shot('04-preview');
    await page.locator('.preview-nav-left').click();
    expect(await counter.textContent()).toBe('1 / 2');
    await page.keyboard.press('Escape');
    expect(await page.locator('.preview-overlay').count()).toBe(0);
  });

  it("makes a video's cover the folder's cover and shows it on the tile", async () => {
    await poll(() => tileCover('中国电影').getAttribute('src')).toMatch(/^data:/);
    const before = await tileCover('中国电影').getAttribute('src');

    await tile('中国电影').locator('.folder-node').click();
    await coversSettled(2);
    const cards = page.locator('.video-card');
    let chosen = '';
    for (let i = 0; i < (await cards.count()); i += 1) {
      const src = (await cards.nth(i).locator(cardImage).getAttribute('src')) ?? '';
      if (src !== before) {
        chosen = src;
        await cards.nth(i).hover();
        await cards.nth(i).locator('.set-cover-action-btn').click();
        break;
      }
    }
    expect(chosen).toMatch(/^data:/);
    await poll(() =>
      page.evaluate(() => localStorage.getItem('reel_keeper_custom_folder_covers')),
    ).toContain('中国电影');

    await page.getByLabel('返回根目录').click();
    await poll(() => tileCover('中国电影').getAttribute('src')).toBe(chosen);
  });

  it('shows the cached tree after a reload without scanning again', async () => {
    ipcCalls.length = 0;
    await page.reload();
    await poll(() => texts('.directory-node .folder-name')).toHaveLength(3);
    await poll(() => texts('.folder-item.active .folder-name')).toEqual(['影视库']);
    await poll(() => tileCover('中国电影').getAttribute('src')).toMatch(/^data:/);
    await shot('05-after-reload');
    expect(ipcCalls).not.toContain('scan_directory');
    expect(ipcCalls).toContain('get_root_folders');
  });

  it('removes the folder', async () => {
    await page.locator('.folder-item').hover();
    await page.getByTitle('删除文件夹').click();
    await poll(() => page.locator('.folder-item').count()).toBe(0);
    await poll(() => page.locator('.empty-state').count()).toBe(1);
    // The recent folder stays listed; removal touches neither it nor the caches.
    expect(await texts('.history-item .history-name')).toEqual(['影视库']);
    expect(pageErrors).toEqual([]);
  });
});
