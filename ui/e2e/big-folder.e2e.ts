// SPDX-License-Identifier: MIT
// A folder of hundreds of videos, whose grid draws only the cards near the pane's view: scrolled
// through, every card and every cover is drawn in order; Tab, the preview, the lens, the list
// view, search and a sub-folder all work on cards that were not drawn at first. A stand-in
// ffprobe describes every video at once, so that the scan does not wait for hundreds of probes.
import { chmodSync, mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  answerFolderPicker,
  copyInto,
  launchChromium,
  makeImage,
  makeTempDir,
  makeVideo,
  startBrowserMode,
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

const artefacts = artefactsDir('big-folder');
const VIDEOS = 400;
// Far fewer than the folder holds: a few rows of cards around the view.
const DRAWN_AT_MOST = 60;

let workDir: string;
let library: string;
let server: BrowserModeServer;
let browser: Chromium;
let page: Page;
const pageErrors: string[] = [];

const stem = (i: number) => `clip ${String(i).padStart(3, '0')}`;
// The page sorts names from Z to A: the cards stand in this order.
const inOrder = Array.from({ length: VIDEOS }, (_, i) => `${stem(VIDEOS - 1 - i)}.mp4`);
const hasCover = (name: string) => Number(/\d+/.exec(name)![0]) % 3 === 0;

interface Drawn {
  titles: string[];
  covered: string[];
  /** Some card is in the pane's view. */
  inView: boolean;
  scrollTop: number;
  end: boolean;
}

function drawn(): Promise<Drawn> {
  return page.evaluate(() => {
    const pane = document.querySelector<HTMLElement>('.content-body')!;
    const box = pane.getBoundingClientRect();
    const cards = [...document.querySelectorAll('.video-card')];
    return {
      // The file name: the grid form's title tooltip, the list form's row tooltip.
      titles: cards.map(
        (c) =>
          c.querySelector('.video-title')?.getAttribute('title') ??
          c
            .querySelector('.folder-node')!
            .getAttribute('title')!
            .replace(/^播放 /, ''),
      ),
      covered: [
        ...document.querySelectorAll<HTMLImageElement>(
          '.video-cover [role="region"] > img[src^="data:"]',
        ),
      ].map((img) => img.alt),
      inView: cards.some((c) => {
        const r = c.getBoundingClientRect();
        return r.bottom > box.top && r.top < box.bottom;
      }),
      scrollTop: pane.scrollTop,
      end: pane.scrollTop + pane.clientHeight >= pane.scrollHeight - 1,
    };
  });
}

const scrollPane = (to: number | 'end') =>
  page.evaluate((at) => {
    const pane = document.querySelector<HTMLElement>('.content-body')!;
    pane.scrollTop = at === 'end' ? pane.scrollHeight : at;
  }, to);

/** The title of the card that holds the focused element, or null. */
const focusedCard = () =>
  page.evaluate(
    () =>
      document.activeElement
        ?.closest('.video-card')
        ?.querySelector('.video-title, .folder-name')
        ?.textContent?.trim() ?? null,
  );

/** Scrolls down half a view at a time to the end, noting each card and cover drawn on the way. */
async function scrollThrough() {
  await scrollPane(0);
  const seen: string[] = [];
  const covered = new Set<string>();
  let most = 0;
  for (let step = 0; step < 2000; step += 1) {
    await page.waitForFunction(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    const now = await drawn();
    expect(now.inView, `a card in view at ${now.scrollTop}`).toBe(true);
    most = Math.max(most, now.titles.length);
    for (const title of now.titles) if (!seen.includes(title)) seen.push(title);
    for (const name of now.covered) covered.add(name);
    if (now.end) break;
    await page.evaluate(() => {
      const pane = document.querySelector<HTMLElement>('.content-body')!;
      pane.scrollTop += pane.clientHeight / 2;
    });
  }
  return { seen, covered, most };
}

beforeAll(async () => {
  workDir = makeTempDir('rk-e2e-big-');
  library = path.join(workDir, '大片库');
  const clip = path.join(workDir, 'clip.mp4');
  const cover = path.join(workDir, 'cover.jpg');
  makeVideo(clip);
  makeImage(cover, 'orange', '320x180');
  for (let i = 0; i < VIDEOS; i += 1) {
    copyInto(clip, path.join(library, `${stem(i)}.mp4`));
    if (hasCover(`${stem(i)}.mp4`)) copyInto(cover, path.join(library, `${stem(i)}.jpg`));
  }
  for (const name of ['one', 'two', 'three']) {
    copyInto(clip, path.join(library, '子目录', `${name}.mp4`));
  }
  const bin = path.join(workDir, 'bin');
  mkdirSync(bin);
  const report = path.join(bin, 'report.json');
  writeFileSync(
    report,
    JSON.stringify({
      streams: [{ codec_type: 'video', codec_name: 'mpeg4', width: 160, height: 120 }],
      format: { format_name: 'mov,mp4,m4a,3gp,3g2,mj2', duration: '1.000000' },
    }),
  );
  writeFileSync(path.join(bin, 'ffprobe'), `#!/bin/sh\nexec cat '${report}'\n`);
  chmodSync(path.join(bin, 'ffprobe'), 0o755);

  server = await startBrowserMode({ env: { PATH: `${bin}:${process.env.PATH ?? ''}` } });
  browser = await launchChromium();
  page = await openPage(browser, pageErrors);
  await answerFolderPicker(page, library);
  await page.goto(server.url);
});

afterAll(() => finish({ artefacts, server, browser, workDir }));

stopAfterFirstFailure(() => page, artefacts);

describe('a folder of hundreds of videos', () => {
  it('draws only the cards near the view, the first ones of the folder first', async () => {
    await poll(() => page.locator('.sidebar').count()).toBe(1);
    await pickFolder(page, library);
    await page.getByRole('button', { name: '添加', exact: true }).click();
    await poll(() => page.locator('.directory-info-content p').textContent(), 60_000).toBe(
      `包含 ${VIDEOS} 个视频文件，1 个文件夹`,
    );
    // Covers come for the whole folder at once.
    await poll(async () => (await drawn()).covered.length).toBeGreaterThan(0);
    const now = await drawn();
    expect(now.titles.length).toBeGreaterThan(0);
    expect(now.titles.length).toBeLessThanOrEqual(DRAWN_AT_MOST);
    expect(now.titles).toEqual(inOrder.slice(0, now.titles.length));
    await page.screenshot({ path: path.join(artefacts, '01-top.png') });
  });

  it('draws every card and its cover in order as the pane scrolls through', async () => {
    const { seen, covered, most } = await scrollThrough();
    expect(seen).toEqual(inOrder);
    expect([...covered].sort()).toEqual(inOrder.filter(hasCover).sort());
    expect(most).toBeLessThanOrEqual(DRAWN_AT_MOST);
    await page.screenshot({ path: path.join(artefacts, '02-end.png') });
  });

  it('goes on with Tab into cards that were not drawn, and back with Shift+Tab', async () => {
    await scrollPane(0);
    // Until the scroll is seen, the cards of the end are still the drawn ones.
    await poll(async () => (await drawn()).titles[0]).toBe(inOrder[0]);
    const first = (await drawn()).titles;
    await page.locator('.video-card .play-action-btn').first().focus();
    const reached: string[] = [];
    // Three buttons a card: play, preview, set as cover.
    for (let i = 0; i < 3 * (first.length + 6); i += 1) {
      await page.keyboard.press('Tab');
      const card = await focusedCard();
      expect(card, `focus in a card after ${i + 1} presses`).not.toBeNull();
      if (reached.at(-1) !== card) reached.push(card!);
    }
    const titles = inOrder.map((name) => name.replace(/\.mp4$/, ''));
    expect(reached).toEqual(titles.slice(0, reached.length));
    expect(reached.length).toBeGreaterThan(first.length);
    // The last card reached is in view, and Shift+Tab walks back through the cards before it.
    expect((await drawn()).scrollTop).toBeGreaterThan(0);
    const back: string[] = [reached.at(-1)!];
    for (let i = 0; i < 9; i += 1) {
      await page.keyboard.press('Shift+Tab');
      const card = await focusedCard();
      if (back.at(-1) !== card) back.push(card!);
    }
    const at = titles.indexOf(reached.at(-1)!);
    expect(back).toEqual(titles.slice(at - back.length + 1, at + 1).reverse());
  });

  it('keeps the focused card while the view moves a little away from it', async () => {
    const before = await focusedCard();
    const top = (await drawn()).scrollTop;
    await scrollPane(top + 1500);
    await page.waitForTimeout(200);
    expect(await focusedCard()).toBe(before);
    await page.keyboard.press('Tab');
    const next = await focusedCard();
    expect(next).not.toBeNull();
    // Focus brings its card into view again.
    expect((await drawn()).scrollTop).toBeLessThan(top + 1500);
  });

  it('previews a card far down the folder, steps on, and gives focus back to it', async () => {
    await scrollPane(20_000);
    await page.waitForTimeout(200);
    const name = await page.locator('.video-card .video-title').nth(4).getAttribute('title');
    // By its name: the drawn cards change as the pointer's move scrolls the card into view.
    const card = page.locator('.video-card', {
      has: page.locator(`.video-title[title="${name}"]`),
    });
    await card.hover();
    // The lens follows the pointer over a card drawn after scrolling.
    await card.locator('.video-cover [role="region"]').hover();
    await poll(() => card.locator('[data-testid="cover-lens-layer"]').count()).toBe(1);
    await card.locator('.preview-action-btn').focus();
    await page.keyboard.press('Enter');
    await poll(() => page.locator('.preview-overlay').count()).toBe(1);
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    const index = inOrder.indexOf(name!);
    await poll(() => page.locator('.preview-overlay').textContent()).toContain(inOrder[index + 2]);
    await page.keyboard.press('Escape');
    await poll(() => page.locator('.preview-overlay').count()).toBe(0);
    expect(await focusedCard()).toBe(name!.replace(/\.mp4$/, ''));
  });

  it('windows the list view too, to its last row', async () => {
    await page.getByTitle('列表视图').click();
    await poll(() => page.locator('.video-card.list-mode').count()).toBeGreaterThan(0);
    await scrollPane('end');
    await poll(async () => (await drawn()).titles.at(-1)).toBe(inOrder.at(-1));
    const now = await drawn();
    expect(now.inView).toBe(true);
    expect(now.titles.length).toBeLessThanOrEqual(DRAWN_AT_MOST);
    await page.screenshot({ path: path.join(artefacts, '03-list-end.png') });
    await page.getByTitle('网格视图').click();
    await poll(async () => (await drawn()).inView).toBe(true);
  });

  it('draws what a search leaves, from wherever the pane stood, and all again once cleared', async () => {
    await scrollPane(30_000);
    const search = page.getByPlaceholder('搜索文件夹或视频名称...');
    await search.fill('clip 12');
    // clip 129 down to clip 120.
    const found = inOrder.filter((name) => name.includes('clip 12'));
    await poll(async () => (await drawn()).titles).toEqual(found);
    expect((await drawn()).inView).toBe(true);
    await search.fill('');
    await poll(async () => (await drawn()).titles.length).toBeGreaterThan(found.length);
    expect((await drawn()).inView).toBe(true);
  });

  it('enters the sub-folder from a scrolled pane and shows its cards', async () => {
    await scrollPane(0);
    await page.locator('.directory-node .folder-node').first().click();
    await poll(async () => (await drawn()).titles).toEqual(['two.mp4', 'three.mp4', 'one.mp4']);
    await page.getByRole('button', { name: '返回根目录' }).click();
    await poll(() => page.locator('.directory-info-content p').textContent()).toBe(
      `包含 ${VIDEOS} 个视频文件，1 个文件夹`,
    );
    await scrollPane(10_000);
    await poll(async () => (await drawn()).inView).toBe(true);
    expect(pageErrors).toEqual([]);
  });
});
