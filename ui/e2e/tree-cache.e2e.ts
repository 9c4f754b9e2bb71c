// SPDX-License-Identifier: MIT
// A storage filled to the last character by another root's big cached tree: adding a folder,
// giving it a folder cover and reloading keep the tree, the cover and the recent folder, and the
// stand-in trees are what made room.
import path from 'node:path';
import type { Page } from 'playwright-core';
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

const artefacts = artefactsDir('tree-cache');
const COVERS_KEY = 'reel_keeper_custom_folder_covers';

let workDir: string;
let library: string;
let server: BrowserModeServer;
let browser: Chromium;
let page: Page;
const pageErrors: string[] = [];
const ipcCalls: string[] = [];

const texts = (selector: string) => page.locator(selector).allTextContents();
const tile = (name: string) =>
  page.locator('.directory-node').filter({ has: page.locator(`.folder-name:text-is("${name}")`) });

/**
 * Plain tree entries of a root that is not this library, as big as storage takes: afterwards not
 * one character more fits. One big entry found in coarse steps and a small one that takes the
 * rest, so that the bisection makes few writes of megabytes.
 */
function fillStorage(keyBase: string, generatedAt: number) {
  return page.evaluate(
    ({ keyBase, generatedAt }) => {
      const entry = (n: number) =>
        `{"data":{"name":"${'替'.repeat(n)}","children":[],"videos":[]},"generatedAt":${generatedAt}}`;
      const fits = (key: string, n: number) => {
        try {
          localStorage.setItem(key, entry(n));
          return true;
        } catch {
          return false;
        }
      };
      // Largest n (in steps of `step`, up to `limit`) for which the entry under `key` fits.
      const largest = (key: string, step: number, limit: number) => {
        let low = 0;
        let high = Math.floor(limit / step);
        while (low < high) {
          const mid = Math.ceil((low + high) / 2);
          if (fits(key, mid * step)) low = mid;
          else high = mid - 1;
        }
        if (low > 0) fits(key, low * step);
        return low * step;
      };
      const big = largest(keyBase, 1 << 16, 6 * 1024 * 1024);
      const rest = largest(`${keyBase}-rest`, 1, 1 << 17);
      // The smallest write the page makes must now need room.
      let full = false;
      try {
        localStorage.setItem('rk-probe', 'xxxxxxxxxx');
        localStorage.removeItem('rk-probe');
      } catch {
        full = true;
      }
      return { chars: big + rest, full };
    },
    { keyBase, generatedAt },
  );
}

const storedKeys = () =>
  page.evaluate(() =>
    Array.from({ length: localStorage.length }, (_, i) => localStorage.key(i) ?? ''),
  );
const libraryTrees = async () =>
  (await storedKeys()).filter((key) => key.startsWith('rk:dirTree:') && !key.includes('stand-in'));

beforeAll(async () => {
  workDir = makeTempDir('rk-e2e-cache-');
  library = path.join(workDir, '大型影视库');
  makeVideo(path.join(library, '纪录片', '长江.mp4'));
  makeImage(path.join(library, '纪录片', '长江.jpg'), 'red');
  makeVideo(path.join(library, 'sunrise.mp4'));
  server = await startBrowserMode();
  browser = await launchChromium();
  page = await openPage(browser, pageErrors);
  watchCommands(page, { onCall: (name) => ipcCalls.push(name) });
  await answerFolderPicker(page, library);
  await page.goto(server.url);
});

afterAll(async () => {
  await finish({ artefacts, server, browser, workDir });
});

stopAfterFirstFailure(() => page, artefacts);

describe('a full storage', () => {
  it('makes room for a new folder: its recent entry and its tree are stored', async () => {
    await poll(() => page.locator('.empty-state').count()).toBe(1);
    const filled = await fillStorage('rk:dirTree:custom:stand-in:old-root', 1);
    expect(filled.full).toBe(true);
    expect(filled.chars).toBeGreaterThan(4_000_000);

    await pickFolder(page, library);
    await page.getByRole('button', { name: '添加', exact: true }).click();
    await poll(() => page.locator('.modal-overlay').count(), 60_000).toBe(0);
    await poll(() => texts('.history-item .history-name')).toEqual(['大型影视库']);
    // The stand-ins, the oldest trees, made room; the library's own tree is stored, compressed.
    await poll(async () => (await libraryTrees()).length).toBe(1);
    const keys = await storedKeys();
    expect(keys).toContain('folderHistory');
    expect(keys.filter((key) => key.includes('stand-in')).length).toBeLessThan(2);
    const [treeKey] = await libraryTrees();
    const stored = await page.evaluate((key) => localStorage.getItem(key), treeKey);
    expect(stored?.startsWith('rkz1:')).toBe(true);
  });

  it('keeps a folder cover set while storage is full again', async () => {
    const filled = await fillStorage('rk:dirTree:custom:stand-in:older-root', 2);
    expect(filled.full).toBe(true);

    await tile('纪录片').locator('.folder-node').click();
    const card = page.locator('.video-card').first();
    await poll(() =>
      card.locator('.video-cover [role="region"] > img').getAttribute('src'),
    ).toMatch(/^data:/);
    await card.hover();
    await card.locator('.set-cover-action-btn').click();
    await poll(() => page.evaluate((key) => localStorage.getItem(key), COVERS_KEY)).toContain(
      '纪录片',
    );
    const keys = await storedKeys();
    expect(keys).toEqual(expect.arrayContaining(['folderHistory', ...(await libraryTrees())]));
    expect(await libraryTrees()).toHaveLength(1);
  });

  it('after a reload shows the tree from the cache with the cover and the recent folder', async () => {
    ipcCalls.length = 0;
    await page.reload();
    await poll(() => texts('.directory-node .folder-name')).toEqual(['纪录片']);
    await poll(() => texts('.folder-item.active .folder-name')).toEqual(['大型影视库']);
    expect(await texts('.history-item .history-name')).toEqual(['大型影视库']);
    await poll(() => ipcCalls).toContain('get_root_folders');
    expect(ipcCalls).not.toContain('scan_directory');
    const covers = JSON.parse(
      (await page.evaluate((key) => localStorage.getItem(key), COVERS_KEY)) ?? '{}',
    ) as Record<string, string>;
    expect(Object.values(covers)).toEqual([path.join(library, '纪录片', '长江.jpg')]);
    await poll(() => tile('纪录片').locator('.folder-cover img').getAttribute('src')).toMatch(
      /^data:image\/jpeg/,
    );
    expect(pageErrors).toEqual([]);
  });
});
