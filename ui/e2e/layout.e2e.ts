// SPDX-License-Identifier: MIT
// The page's layout in Chromium against the real native side: a folder far taller than the
// window, the fonts that draw its digits, the controls at several window widths, and the resting
// shadows of cards and tiles.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import type { CDPSession, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  answerFolderPicker,
  launchChromium,
  makeTempDir,
  makeVideo,
  startBrowserMode,
  type BrowserModeServer,
  type Chromium,
} from './support/harness.mjs';
import { artefactsDir, finish, openPage, pickFolder, poll } from './support/suite';

const artefacts = artefactsDir('layout');

let workDir: string;
let server: BrowserModeServer;
let browser: Chromium;
let page: Page;
const pageErrors: string[] = [];

const shot = (name: string) =>
  page.screenshot({ path: path.join(artefacts, `${name}.png`), fullPage: false });
const FOLDERS = 40;

// Forty empty sub-folders make the tile grid several window heights tall; empty folders cost no
// probe. Two short clips give the cards their digits (size, resolution, duration).
function buildLibrary(root: string) {
  for (let i = 1; i <= FOLDERS; i += 1) {
    mkdirSync(path.join(root, `文件夹 ${String(i).padStart(2, '0')}`), { recursive: true });
  }
  makeVideo(path.join(root, '第9集.mp4'), { seconds: 2 });
  makeVideo(path.join(root, 'clip 10.mp4'));
}

beforeAll(async () => {
  workDir = makeTempDir('rk-e2e-layout-');
  const library = path.join(workDir, '高文件夹');
  buildLibrary(library);
  server = await startBrowserMode();
  browser = await launchChromium({ viewport: { width: 1280, height: 800 } });
  page = await openPage(browser, pageErrors);
  await answerFolderPicker(page, library);
  await page.goto(server.url);

  await pickFolder(page, library);
  await page.getByRole('button', { name: '添加', exact: true }).click();
  // A hook cannot poll with expect: wait in the page for the scanned folder. Only the tiles near
  // the view are drawn; the cards stand below all forty.
  await page.waitForFunction(
    (count) =>
      document.querySelector('.directory-info-content p')?.textContent ===
        `包含 2 个视频文件，${count} 个文件夹` &&
      document.querySelector('.directory-node') !== null,
    FOLDERS,
    { timeout: 60_000 },
  );
});

afterAll(async () => {
  await finish({ artefacts, server, browser, workDir });
  expect(pageErrors).toEqual([]);
});

const viewport = () => page.evaluate(() => ({ width: innerWidth, height: innerHeight }));
const box = async (selector: string) => (await page.locator(selector).first().boundingBox())!;

describe('a folder taller than the window', () => {
  it('scrolls the content body while the window and the sidebar stay put', async () => {
    await page.setViewportSize({ width: 1280, height: 800 });
    const overflow = await page.evaluate(() => {
      const doc = document.scrollingElement!;
      const body = document.querySelector('.content-body')!;
      return {
        document: doc.scrollHeight - doc.clientHeight,
        body: body.scrollHeight - body.clientHeight,
      };
    });
    expect(overflow.document).toBeLessThanOrEqual(0);
    expect(overflow.body).toBeGreaterThan(800);

    const body = await box('.content-body');
    await page.mouse.move(body.x + body.width / 2, body.y + body.height / 2);
    await page.mouse.wheel(0, 1500);
    await poll(() => page.locator('.content-body').evaluate((e) => e.scrollTop)).toBeGreaterThan(0);
    expect(await page.evaluate(() => window.scrollY)).toBe(0);

    // The sidebar's title, add button and recent folders stay inside the window.
    const { height } = await viewport();
    for (const selector of ['.app-title', '.section-header button', '.history-section']) {
      const { y, height: h } = await box(selector);
      expect(y, selector).toBeGreaterThanOrEqual(0);
      expect(y + h, selector).toBeLessThanOrEqual(height);
    }
    expect(await page.locator('.history-section .section-title').textContent()).toBe('最近添加');
    await shot('tall-folder');

    // The last tile can be scrolled into the body's view.
    await page.locator('.content-body').evaluate((e) => e.scrollTo(0, e.scrollHeight));
    await poll(() => page.locator('.directory-node .folder-name').last().textContent()).toBe(
      `文件夹 01`,
    );
    const last = await page.locator('.directory-node').last().boundingBox();
    const scrolled = await box('.content-body');
    expect(last!.y + last!.height).toBeLessThanOrEqual(scrolled.y + scrolled.height + 1);
    await shot('tall-folder-scrolled');
    await page.locator('.content-body').evaluate((e) => e.scrollTo(0, 0));
  });
});

interface PlatformFont {
  familyName: string;
  glyphCount: number;
}

/** The fonts the browser drew the text of the first element matching `selector` with. */
async function fontsOf(cdp: CDPSession, selector: string): Promise<PlatformFont[]> {
  const { root } = await cdp.send('DOM.getDocument', { depth: 0 });
  const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
  expect(nodeId, selector).toBeGreaterThan(0);
  const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
  return fonts;
}

const emoji = (fonts: PlatformFont[]) => fonts.filter((f) => /emoji/i.test(f.familyName));

describe('digits', () => {
  it('are drawn from the text fonts, emoji still from the emoji font', async () => {
    await page.setViewportSize({ width: 1280, height: 800 });
    const cdp = await browser.context.newCDPSession(page);
    await cdp.send('DOM.enable');
    await cdp.send('CSS.enable');
    // Digits, spaces and Chinese text; none of them is an emoji.
    const textNodes = [
      '.current-directory-info p',
      '.video-card .video-size',
      '.video-card .video-resolution',
      '.video-card .video-duration',
      '.directory-node .folder-name',
    ];
    for (const selector of textNodes) {
      // Only what is near the view is drawn: the cards stand below the tiles, at the end.
      if (selector.startsWith('.video-card')) {
        await page.locator('.content-body').evaluate((e) => e.scrollTo(0, e.scrollHeight));
        await poll(() => page.locator('.video-card').count()).toBe(2);
      }
      await page.locator(selector).first().scrollIntoViewIfNeeded();
      await poll(async () => (await fontsOf(cdp, selector)).length, 5_000).toBeGreaterThan(0);
      expect(emoji(await fontsOf(cdp, selector)), selector).toEqual([]);
    }
    // The title's generated 🎬 keeps its emoji font.
    expect(emoji(await fontsOf(cdp, '.app-title')).length).toBe(1);
    await shot('digits');

    // The preview's counter stands on a dark background: "1 / 2".
    await page.locator('.video-card').first().hover();
    await page.locator('.video-card').first().locator('.preview-action-btn').click();
    await poll(() => page.locator('.preview-counter').textContent()).toBe('1 / 2');
    expect(emoji(await fontsOf(cdp, '.preview-counter'))).toEqual([]);
    await shot('digits-preview');
    await page.keyboard.press('Escape');
    await poll(() => page.locator('.preview-overlay').count()).toBe(0);
    await cdp.detach();
  });
});

interface Box {
  name: string;
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/**
 * The visible boxes of the page's controls: each cut to the scrolling and clipping boxes around
 * it and to the window, so a tile scrolled under the header does not count as covering it.
 * Controls hidden from assistive technology (the select's native stand-in) are left out.
 */
function controlBoxes(): Promise<Box[]> {
  return page.evaluate(() => {
    const boxes: Box[] = [];
    const controls = document.querySelectorAll<HTMLElement>(
      'button, input, select, textarea, a[href], [role="combobox"]',
    );
    for (const element of controls) {
      if (element.closest('[aria-hidden="true"]')) continue;
      const rect = element.getBoundingClientRect();
      let [left, top, right, bottom] = [rect.left, rect.top, rect.right, rect.bottom];
      for (let up = element.parentElement; up; up = up.parentElement) {
        const style = getComputedStyle(up);
        if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
        const clip = up.getBoundingClientRect();
        [left, top] = [Math.max(left, clip.left), Math.max(top, clip.top)];
        [right, bottom] = [Math.min(right, clip.right), Math.min(bottom, clip.bottom)];
      }
      [left, top] = [Math.max(left, 0), Math.max(top, 0)];
      [right, bottom] = [Math.min(right, innerWidth), Math.min(bottom, innerHeight)];
      if (right - left < 2 || bottom - top < 2) continue;
      const label =
        element.getAttribute('title') ??
        element.getAttribute('placeholder') ??
        element.textContent?.trim() ??
        '';
      boxes.push({
        name: `${element.tagName.toLowerCase()} "${label}"`,
        left,
        top,
        right,
        bottom,
      });
    }
    return boxes;
  });
}

function overlaps(boxes: Box[]): string[] {
  const found: string[] = [];
  for (let i = 0; i < boxes.length; i += 1) {
    for (let j = i + 1; j < boxes.length; j += 1) {
      const [a, b] = [boxes[i], boxes[j]];
      const width = Math.min(a.right, b.right) - Math.max(a.left, b.left);
      const height = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
      if (width > 0.5 && height > 0.5) found.push(`${a.name} × ${b.name}`);
    }
  }
  return found;
}

describe('window widths', () => {
  it.each([1600, 1000, 760, 600])('at %d px no two controls overlap', async (width) => {
    await page.setViewportSize({ width, height: 800 });
    await page.locator('.content-body').evaluate((e) => e.scrollTo(0, 0));
    // One frame for the layout to settle after the resize.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done(null))));
    await shot(`width-${width}`);

    const boxes = await controlBoxes();
    expect(overlaps(boxes)).toEqual([]);

    // The content stays on screen, its filter bar's controls inside it.
    const body = await box('.content-body');
    expect(body.width).toBeGreaterThan(width / 2);
    expect(body.y + 200).toBeLessThan(800);
    for (const selector of [
      '.search-input',
      '.sort-container button',
      '.open-folder-btn',
      '.rescan-btn',
    ]) {
      const control = await box(selector);
      expect(control.x, selector).toBeGreaterThanOrEqual(body.x);
      expect(control.x + control.width, selector).toBeLessThanOrEqual(body.x + body.width);
    }
  });
});

/** A screenshot of the window as rows of RGB bytes. */
async function pixels(): Promise<{ width: number; at: (x: number, y: number) => number[] }> {
  const { width } = await viewport();
  const rgb = execFileSync(
    'ffmpeg',
    ['-v', 'error', '-i', 'pipe:0', '-f', 'rawvideo', '-pix_fmt', 'rgb24', 'pipe:1'],
    { input: await page.screenshot(), maxBuffer: 64 << 20 },
  );
  return { width, at: (x, y) => [...rgb.subarray((y * width + x) * 3, (y * width + x) * 3 + 3)] };
}

interface StagedElement {
  className: string;
  left: number;
  top: number;
  width: number;
  height: number;
  style?: string;
}

/** Elements of the given classes, as the style sheet draws them, on a white stage over the page. */
async function showStage(elements: StagedElement[]): Promise<void> {
  await page.evaluate((items) => {
    const stage = document.createElement('div');
    stage.id = 'shadow-stage';
    stage.style.cssText = 'position:fixed;inset:0;z-index:2147483647;background:#fff';
    for (const { className, left, top, width, height, style = '' } of items) {
      const element = document.createElement('div');
      element.className = className;
      element.style.cssText =
        `position:absolute;left:${left}px;top:${top}px;` +
        `width:${width}px;height:${height}px;${style}`;
      stage.append(element);
    }
    document.body.append(stage);
  }, elements);
}

const removeStage = () => page.evaluate(() => document.getElementById('shadow-stage')?.remove());

describe('resting shadows', () => {
  it('of cards and tiles look as the box-shadows that their images stand for', async () => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.mouse.move(1270, 790);
    // On a white stage over the page: a card and a tile as the style sheet draws them, each beside
    // a copy that has its resting box-shadow instead of the image (and the tile its border).
    const SIZE = { width: 300, height: 250 };
    const resting = '0 4px 6px -1px #0000001a, 0 2px 4px -1px #0000000f';
    const cells = ['video-card', 'directory-node'].map((kind, row) => ({
      kind,
      image: [40, 40 + row * 320],
      box: [440, 40 + row * 320],
    }));
    await showStage(
      cells.flatMap(({ kind, image, box }) => [
        { className: kind, left: image[0], top: image[1], ...SIZE },
        {
          className: kind,
          left: box[0],
          top: box[1],
          ...SIZE,
          style: `border-image:none;box-shadow:${resting}`,
        },
      ]),
    );
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done(null))));
    await shot('resting-shadows');
    const shotPixels = await pixels();
    await removeStage();

    // Around and over each element: no channel more than a few levels apart (the tile's corners
    // take the anti-aliasing of a drawn border, which differs by a little more).
    for (const { kind, image, box: reference } of cells) {
      let worst = 0;
      let total = 0;
      let count = 0;
      for (let dy = -16; dy < SIZE.height + 16; dy += 1) {
        for (let dx = -16; dx < SIZE.width + 16; dx += 1) {
          const a = shotPixels.at(image[0] + dx, image[1] + dy);
          const b = shotPixels.at(reference[0] + dx, reference[1] + dy);
          const d = Math.max(...a.map((v, k) => Math.abs(v - b[k])));
          worst = Math.max(worst, d);
          total += d;
          count += 1;
        }
      }
      expect(worst, kind).toBeLessThanOrEqual(kind === 'video-card' ? 3 : 10);
      expect(total / count, kind).toBeLessThan(0.1);
    }
  });

  it('give way to the shadow of the hover, and the list rows have none', async () => {
    await page.setViewportSize({ width: 1280, height: 800 });
    const classes = [
      'video-card',
      'video-card list-mode',
      'directory-node',
      'directory-node list-mode',
    ];
    await showStage(
      classes.map((className, i) => ({
        className,
        left: 40 + i * 300,
        top: 40,
        width: 250,
        height: 200,
      })),
    );
    const looks: Record<string, string[]> = {};
    for (const [i, name] of classes.entries()) {
      await page.mouse.move(40 + i * 300 + 125, 140);
      // Past the hover's 0.2 s.
      await page.waitForTimeout(400);
      looks[name] = await page.evaluate((at) => {
        const style = getComputedStyle(document.getElementById('shadow-stage')!.children[at]);
        return [style.borderImageSource, style.boxShadow, style.animationName];
      }, i);
    }
    await page.mouse.move(1270, 790);
    await removeStage();
    expect(looks).toEqual({
      'video-card': ['none', 'rgba(10, 10, 10, 0.1) 0px 10px 15px -3px', 'resting-shadow-to-hover'],
      'video-card list-mode': ['none', 'none', 'none'],
      'directory-node': [
        'none',
        'rgba(10, 10, 10, 0.1) 0px 4px 12px 0px',
        'resting-shadow-to-hover',
      ],
      'directory-node list-mode': ['none', 'none', 'none'],
    });
  });
});
