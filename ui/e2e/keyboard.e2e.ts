// SPDX-License-Identifier: MIT
// The page from the keyboard alone, against the real native side: a folder is added through the
// dialog, walked with Tab, entered, previewed, played from the list and removed, and every stop
// on the way shows a focus ring on a control that can be seen.
import path from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  answerCommands,
  launchChromium,
  makeImage,
  makeTempDir,
  makeVideo,
  startBrowserMode,
  watchCommands,
  type BrowserModeServer,
  type Chromium,
} from './support/harness.mjs';
import { artefactsDir, finish, openPage, poll, stopAfterFirstFailure } from './support/suite';

const artefacts = artefactsDir('keyboard');

let workDir: string;
let library: string;
let server: BrowserModeServer;
let browser: Chromium;
let page: Page;
const pageErrors: string[] = [];
const played: unknown[] = [];
const replied: string[] = [];

const texts = (selector: string) => page.locator(selector).allTextContents();

interface Stop {
  /** The focused element's class, or its tag when it has none. */
  kind: string;
  id: string;
  /** What names it for the user: label, else tooltip, else placeholder, else text. */
  name: string;
  /** A ring is drawn: an outline, or a box-shadow ring with no blur. */
  ring: boolean;
  /** It has a size and is at least half opaque, with what holds it (hidden controls are 0). */
  seen: boolean;
}

async function focused(): Promise<Stop | null> {
  return page.evaluate(() => {
    const el = document.activeElement;
    if (!(el instanceof HTMLElement) || el === document.body) return null;
    // Controls ease into their focused look and dialogs fade in: judge the end state, at once
    // (a loaded machine draws those few frames slowly).
    for (const animation of document.getAnimations()) {
      const target = (animation.effect as KeyframeEffect | null)?.target;
      const endless = animation.effect?.getTiming().iterations === Infinity;
      if (!endless && target instanceof Element && target.contains(el)) animation.finish();
    }
    const style = getComputedStyle(el);
    const outline = style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 1;
    const shadowRing = /(^|\s)0px 0px 0px [1-9]/.test(style.boxShadow);
    let opacity = 1;
    for (let node: Element | null = el; node; node = node.parentElement) {
      opacity *= parseFloat(getComputedStyle(node).opacity);
    }
    const box = el.getBoundingClientRect();
    return {
      kind: el.classList.length > 0 ? [...el.classList].join(' ') : el.tagName.toLowerCase(),
      id: el.id,
      name: (
        el.getAttribute('aria-label') ??
        el.getAttribute('title') ??
        el.getAttribute('placeholder') ??
        el.textContent ??
        ''
      ).trim(),
      ring: outline || shadowRing,
      seen: opacity >= 0.5 && box.width > 0 && box.height > 0,
    };
  });
}

/** Presses Tab (or Shift+Tab) until the focused stop matches; every stop passed must show. */
async function tabTo(match: (stop: Stop) => boolean, { back = false, limit = 40 } = {}) {
  const passed: Stop[] = [];
  for (let i = 0; i < limit; i += 1) {
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
    const stop = await focused();
    if (stop === null) continue;
    passed.push(stop);
    expect(stop, `focus on ${stop.kind} "${stop.name}"`).toMatchObject({ ring: true, seen: true });
    if (match(stop)) return passed;
  }
  throw new Error(`not reached in ${limit} presses; passed ${JSON.stringify(passed)}`);
}
const named = (name: string | RegExp) => (stop: Stop) =>
  typeof name === 'string' ? stop.name === name : name.test(stop.name);

async function shot(name: string) {
  await page.screenshot({ path: path.join(artefacts, `${name}.png`) });
}

beforeAll(async () => {
  workDir = makeTempDir('rk-e2e-keys-');
  library = path.join(workDir, '片库');
  makeVideo(path.join(library, '电影', '长城.mp4'));
  makeImage(path.join(library, '电影', '长城.jpg'), 'red');
  makeVideo(path.join(library, 'sunrise.mp4'));
  makeImage(path.join(library, 'sunrise.jpg'), 'yellow');
  makeVideo(path.join(library, 'zebra.mp4'));
  server = await startBrowserMode();
  browser = await launchChromium();
  page = await openPage(browser, pageErrors);
  watchCommands(page, { onReply: (name) => replied.push(name) });
  // Playing would start the desktop's player: answer the command here and note what it asked.
  await answerCommands(page, {
    open_video: (args) => {
      played.push(args);
      return null;
    },
  });
  await page.goto(server.url);
});

afterAll(() => finish({ artefacts, server, browser, workDir }));

stopAfterFirstFailure(() => page, artefacts);

describe('the page from the keyboard', () => {
  it('opens the add-folder dialog, closes it with Escape and adds with Enter in a field', async () => {
    await poll(() => page.locator('.empty-state').count()).toBe(1);
    await tabTo(named('添加文件夹'));
    await page.keyboard.press('Enter');
    await poll(() => page.locator('.modal-overlay').count()).toBe(1);
    // Browser mode has no folder chooser: focus starts in the path field.
    expect(await focused()).toMatchObject({ id: 'folderPath', ring: true, seen: true });
    await page.keyboard.press('Escape');
    await poll(() => page.locator('.modal-overlay').count()).toBe(0);
    expect(await focused()).toMatchObject({ name: '添加文件夹', ring: true });

    await page.keyboard.press('Enter');
    await page.keyboard.type(library);
    await tabTo((stop) => stop.id === 'folderName');
    await page.keyboard.type('片库');
    await shot('01-dialog');
    await page.keyboard.press('Enter');
    await poll(() => page.locator('.modal-overlay').count(), 60_000).toBe(0);
    await poll(() => texts('.directory-node .folder-name')).toEqual(['电影']);
    expect(await texts('.folder-item .folder-name')).toEqual(['片库']);
  });

  it('shows the trash button of a root while the keyboard is on it, and Tab, Tab, Enter selects', async () => {
    await page.reload();
    await poll(() => texts('.directory-node .folder-name')).toEqual(['电影']);
    expect(await tabTo(named('添加文件夹'))).toHaveLength(1);
    await tabTo(named('片库'));
    const trash = page.locator('.delete-folder-btn');
    await poll(() => trash.evaluate((el) => getComputedStyle(el).opacity)).toBe('1');
    // Selecting the root scans it again; the walk below needs the pane it draws afterwards.
    const scans = replied.filter((name) => name === 'scan_directory').length;
    await page.keyboard.press('Enter');
    await poll(() => replied.filter((name) => name === 'scan_directory').length).toBeGreaterThan(
      scans,
    );
    await poll(() => texts('.directory-node .folder-name')).toEqual(['电影']);
    expect(await page.locator('.folder-item').count()).toBe(1);
    await tabTo(named('删除文件夹'));
    await shot('02-trash-focused');
  });

  it('walks the whole page: every stop shows, the lens is none of them', async () => {
    const stops = await tabTo(named('将此视频的封面设为文件夹封面'));
    const names = stops.map((stop) => stop.name);
    const expected = [
      '点击选择: ' + library,
      '返回根目录',
      '网格视图',
      '列表视图',
      '在系统文件管理器中打开此文件夹',
      '重新扫描当前文件夹',
      '进入 电影 文件夹',
      '播放视频',
      '预览视频',
      '将此视频的封面设为文件夹封面',
    ];
    expect(names.filter((name) => expected.includes(name))).toEqual(expected);
    expect(stops.map((stop) => stop.kind)).not.toContain(
      'relative z-20 overflow-hidden rounded-xl',
    );
    // The search field and the sort select lie between the view buttons and the action buttons.
    expect(stops.some((stop) => stop.kind.includes('search-input'))).toBe(true);
    expect(stops.some((stop) => stop.name === '按名称排序')).toBe(true);
    await shot('03-card-buttons-focused');
  });

  it('enters a folder with Enter and comes back with Space on the breadcrumb', async () => {
    await tabTo(named('进入 电影 文件夹'), { back: true });
    await page.keyboard.press('Enter');
    await poll(() => texts('.breadcrumb-text')).toEqual(['片库', '电影']);
    await tabTo(named('返回根目录'));
    await page.keyboard.press('Space');
    await poll(() => texts('.directory-node .folder-name')).toEqual(['电影']);
  });

  it('previews from the card and gives focus back when the viewer closes', async () => {
    await tabTo(named('预览视频'));
    await page.keyboard.press('Enter');
    await poll(() => page.locator('.preview-overlay').count()).toBe(1);
    expect(await focused()).toMatchObject({ kind: 'preview-close', ring: true, seen: true });
    await page.keyboard.press('ArrowRight');
    await poll(() => page.locator('.preview-counter').textContent()).toBe('2 / 2');
    // Tab stays inside the viewer.
    const inViewer = await tabTo(named('上一个 (←)'));
    expect(inViewer.length).toBeLessThanOrEqual(2);
    await page.keyboard.press('Enter');
    await poll(() => page.locator('.preview-counter').textContent()).toBe('1 / 2');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('role'))).toBe('dialog');
    await page.keyboard.press('Escape');
    await poll(() => page.locator('.preview-overlay').count()).toBe(0);
    expect(await focused()).toMatchObject({ name: '预览视频', ring: true, seen: true });
  });

  it('plays a video from its list row with Enter', async () => {
    await tabTo(named('列表视图'), { back: true });
    await page.keyboard.press('Enter');
    await poll(() => page.locator('.video-card.list-mode').count()).toBe(2);
    await tabTo(named(/^播放 (sunrise|zebra)\.mp4$/));
    const row = (await focused())!.name.slice('播放 '.length);
    await page.keyboard.press('Enter');
    await poll(() => played).toEqual([{ path: path.join(library, row) }]);
    await shot('04-list-row-focused');
    await tabTo(named('网格视图'), { back: true });
    await page.keyboard.press('Enter');
    await poll(() => page.locator('.video-card.list-mode').count()).toBe(0);
  });

  it('removes the root with the keyboard, without a question', async () => {
    await tabTo(named('删除文件夹'), { back: true });
    await page.keyboard.press('Enter');
    await poll(() => page.locator('.folder-item').count()).toBe(0);
    await poll(() => page.locator('.empty-state').count()).toBe(1);
    expect(pageErrors).toEqual([]);
  });
});
