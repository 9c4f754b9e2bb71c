// SPDX-License-Identifier: MIT
// The endless animations (rainbow buttons and their glow) run only while the page is used: once
// it has been idle for a while they pause, the next input starts them again, and for someone who
// asked for less motion none of the decorations move at all.
import path from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  answerCommands,
  answerFolderPicker,
  launchChromium,
  makeImage,
  makeTempDir,
  makeVideo,
  startBrowserMode,
  type BrowserModeServer,
  type Chromium,
} from './support/harness.mjs';
import { artefactsDir, finish, openPage, pickFolder, poll } from './support/suite';

const artefacts = artefactsDir('motion');

// The page's idle time (lib/motion-gate.ts), and a little more.
const IDLE_MS = 10_000 + 1_000;

let workDir: string;
let server: BrowserModeServer;
let browser: Chromium;
let page: Page;

/** The page's CSS animations by state; endless ones apart. */
function animations() {
  return page.evaluate(() => {
    const count = { endlessRunning: 0, endlessPaused: 0, otherRunning: [] as string[] };
    for (const animation of document.getAnimations()) {
      if (!(animation instanceof CSSAnimation)) continue;
      const endless = animation.effect?.getTiming().iterations === Infinity;
      if (endless && animation.playState === 'running') count.endlessRunning += 1;
      else if (endless && animation.playState === 'paused') count.endlessPaused += 1;
      else if (animation.playState === 'running') count.otherRunning.push(animation.animationName);
    }
    return count;
  });
}
const motion = () => page.evaluate(() => document.documentElement.dataset.motion);

beforeAll(async () => {
  workDir = makeTempDir('rk-e2e-motion-');
  const library = path.join(workDir, 'library');
  makeVideo(path.join(library, 'clip.mp4'));
  makeImage(path.join(library, 'clip.jpg'), 'teal');
  server = await startBrowserMode();
  browser = await launchChromium();
  page = await openPage(browser);
  // The page's timers run on a clock the test can move; animations keep real time.
  await page.clock.install();
  await answerFolderPicker(page, library);
  await page.goto(server.url);
  await pickFolder(page, library);
  await page.getByRole('button', { name: '添加', exact: true }).click();
  await page.locator('.video-card').waitFor({ timeout: 60_000 });
});

afterAll(() => finish({ artefacts, server, browser, workDir }));

describe('endless animations', () => {
  it('pause once the page is idle and run again at the next input', async () => {
    await page.mouse.move(200, 200);
    await poll(motion).toBe('live');
    // The sidebar's button and the two of the filter bar glow, and the first one moves too.
    expect((await animations()).endlessRunning).toBeGreaterThanOrEqual(4);

    await page.clock.fastForward(IDLE_MS);
    await poll(motion).toBe('still');
    const idle = await animations();
    expect(idle.endlessRunning).toBe(0);
    expect(idle.endlessPaused).toBeGreaterThanOrEqual(4);
    expect(idle.otherRunning.filter((name) => name === 'grid-square-fade')).toEqual([]);

    await page.mouse.move(300, 300);
    await poll(motion).toBe('live');
    expect((await animations()).endlessRunning).toBeGreaterThanOrEqual(4);
  });

  it('do not move at all for those who asked for less motion', async () => {
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.mouse.move(200, 200);
    await poll(motion).toBe('live');
    await poll(async () => {
      const { endlessRunning, endlessPaused, otherRunning } = await animations();
      return { endless: endlessRunning + endlessPaused, otherRunning };
    }).toEqual({ endless: 0, otherRunning: [] });
    await page.emulateMedia({ reducedMotion: null });
  });
});

describe('the spinner of a scan', () => {
  /** The "spin" animation of the page's one spinner: its play state and time. */
  const spinner = () =>
    page.evaluate(() => {
      const spin = document
        .getAnimations()
        .find((animation) => (animation as CSSAnimation).animationName === 'spin');
      return spin && { state: spin.playState, time: Number(spin.currentTime) };
    });

  it('turns a step at a time, stops the decorations and holds still behind the dialog', async () => {
    // The scan waits for the test; the root's tree it then gets back is the one shown already.
    let release = () => {};
    const released = new Promise<void>((resolve) => {
      release = resolve;
    });
    const tree = await page.evaluate(async () => {
      const key = Object.keys(localStorage).find((k) => k.startsWith('rk:dirTree:'));
      const text = key ? localStorage.getItem(key) : null;
      if (!text) return undefined;
      // A packed entry: its mark and time, then the deflated JSON, one byte a character.
      const packed = /^rkz1:[^:]*:/.exec(text);
      let json = text;
      if (packed) {
        const bytes = Uint8Array.from(text.slice(packed[0].length), (c) => c.charCodeAt(0));
        const inflated = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate'));
        json = await new Response(inflated).text();
      }
      return (JSON.parse(json) as { data: unknown }).data;
    });
    expect(tree).toBeTruthy();
    await answerCommands(page, { scan_directory: () => released.then(() => tree) });
    // The command socket opened before the answer was set up: a new page opens one through it.
    await page.reload();
    await page.locator('.video-card').first().waitFor();

    await page.locator('.folder-item .folder-content').first().click();
    await page.locator('.main-content .loading-spinner').waitFor();
    // Held by the page and moved in steps: it turns, without a frame at every refresh.
    await poll(spinner).toMatchObject({ state: 'paused' });
    const times = new Set<number>();
    for (let i = 0; i < 6; i += 1) {
      const turn = await spinner();
      expect(turn?.state).toBe('paused');
      times.add(turn?.time ?? NaN);
      await page.waitForTimeout(200);
    }
    expect(times.size).toBeGreaterThan(2);
    // Right after input the decorations would move; while the page waits for a scan they do not.
    await page.mouse.move(250, 250);
    expect((await animations()).endlessRunning).toBe(0);

    await page.getByRole('button', { name: '添加文件夹' }).click();
    await page.locator('.modal-overlay').waitFor();
    const behind = await spinner();
    await page.waitForTimeout(1000);
    expect(await spinner()).toEqual(behind);
    await page.keyboard.press('Escape');

    release();
    await page.locator('.video-card').first().waitFor();
    expect(await spinner()).toBeUndefined();
  });
});
