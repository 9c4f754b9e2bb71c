// SPDX-License-Identifier: MIT
// A scan long enough to watch: the native side probes through a stand-in ffprobe that waits
// before it runs the real one, and the page counts the described videos while the scan runs,
// in the add dialog and, for a rescan, beside the shown directory.
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, writeFileSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  answerFolderPicker,
  copyInto,
  launchChromium,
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

const artefacts = artefactsDir('scan-progress');
// Enough videos that every worker of the scan's pool probes several, whatever the machine.
const VIDEOS = 4 * availableParallelism();
const PROBE_DELAY_S = 1.2;

let workDir: string;
let library: string;
let server: BrowserModeServer;
let browser: Chromium;
let page: Page;
const pageErrors: string[] = [];

/** The counts the page shows in `scope` until `done` holds, sampled every 100 ms. */
async function countsShown(
  scope: string,
  done: (seen: number[]) => Promise<boolean>,
): Promise<number[]> {
  const seen: number[] = [];
  const deadline = Date.now() + 90_000;
  while (!(await done(seen)) && Date.now() < deadline) {
    const texts = await page.locator(`${scope} .scan-progress`).allTextContents();
    for (const text of texts) {
      const match = /^已扫描 (\d+) 个视频$/.exec(text);
      expect(match, text).not.toBeNull();
      const count = Number(match![1]);
      if (seen.at(-1) !== count) seen.push(count);
    }
    await page.waitForTimeout(100);
  }
  return seen;
}

function expectRising(seen: number[], step: string) {
  // Kept beside the screenshots: what the page showed, in order.
  writeFileSync(path.join(artefacts, `${step}-counts.json`), JSON.stringify(seen));
  expect(seen.length, JSON.stringify(seen)).toBeGreaterThanOrEqual(2);
  expect([...seen].sort((a, b) => a - b)).toEqual(seen);
  expect(seen.at(-1)).toBeLessThanOrEqual(VIDEOS);
}

beforeAll(async () => {
  workDir = makeTempDir('rk-e2e-progress-');
  library = path.join(workDir, '慢速库');
  const clip = path.join(workDir, 'clip.mp4');
  makeVideo(clip);
  for (let i = 0; i < VIDEOS; i++) copyInto(clip, path.join(library, `clip-${i}.mp4`));
  const realProbe = execFileSync('sh', ['-c', 'command -v ffprobe'], { encoding: 'utf8' }).trim();
  const bin = path.join(workDir, 'bin');
  mkdirSync(bin);
  writeFileSync(
    path.join(bin, 'ffprobe'),
    `#!/bin/sh\nsleep ${PROBE_DELAY_S}\nexec '${realProbe}' "$@"\n`,
  );
  chmodSync(path.join(bin, 'ffprobe'), 0o755);

  server = await startBrowserMode({ env: { PATH: `${bin}:${process.env.PATH ?? ''}` } });
  browser = await launchChromium();
  page = await openPage(browser, pageErrors);
  await answerFolderPicker(page, library);
  await page.goto(server.url);
});

afterAll(async () => {
  await finish({ artefacts, server, browser, workDir });
});

stopAfterFirstFailure(() => page, artefacts);

describe('a long scan', () => {
  it('counts the described videos in the add dialog while the new folder is scanned', async () => {
    await poll(() => page.locator('.sidebar').count()).toBe(1);
    await pickFolder(page, library);
    await page.getByRole('button', { name: '添加', exact: true }).click();

    let paneShown = 0;
    const seen = await countsShown('.modal-footer', async () => {
      // Behind the dialog the pane stays still.
      paneShown += await page.locator('.loading-container .scan-progress').count();
      return (await page.locator('.modal-overlay').count()) === 0;
    });
    expect(paneShown).toBe(0);
    expectRising(seen, 'add');
    await poll(() => page.locator('.directory-info-content p').textContent()).toBe(
      `包含 ${VIDEOS} 个视频文件，0 个文件夹`,
    );
    expect(await page.locator('.video-card').count()).toBeGreaterThan(0);
    expect(await page.locator('.scan-progress').count()).toBe(0);
  });

  it('counts a rescan beside the shown directory and keeps the cards meanwhile', async () => {
    // The grid draws the cards near the view: those it drew before the rescan stay drawn.
    const drawn = await page.locator('.video-card').count();
    await page.locator('.rescan-btn').click();
    let cardsKept = true;
    const seen = await countsShown('.directory-info-content', async (sofar) => {
      cardsKept &&= (await page.locator('.video-card').count()) === drawn;
      // Done once the line came and went again.
      return sofar.length > 0 && (await page.locator('.scan-progress').count()) === 0;
    });
    expectRising(seen, 'rescan');
    expect(cardsKept).toBe(true);
    expect(pageErrors).toEqual([]);
  });
});
