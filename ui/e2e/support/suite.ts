// SPDX-License-Identifier: MIT
// What the end-to-end files set up alike: where their artefacts go, the patient poll, the tab
// they drive, the stop after a failed step, and the end of the run.
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { afterEach, beforeEach, expect } from 'vitest';
import type { BrowserModeServer, Chromium } from './harness.mjs';

/** The folder for screenshots and logs (RK_E2E_ARTIFACTS, else test-results/e2e), made now. */
export function artefactsDir(...below: string[]): string {
  const base =
    process.env.RK_E2E_ARTIFACTS ??
    path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'test-results', 'e2e');
  const dir = path.join(base, ...below);
  mkdirSync(dir, { recursive: true });
  return dir;
}

// Replies come from real scans and ffprobe runs: give them far longer than the default second.
export const poll = <T>(read: () => T | Promise<T>, timeout = 20_000) =>
  expect.poll(read, { timeout, interval: 100 });

/** A new tab that waits 15 s for an element; with `errors`, its uncaught errors are kept there. */
export async function openPage(browser: Chromium, errors?: string[]): Promise<Page> {
  const page = await browser.context.newPage();
  page.setDefaultTimeout(15_000);
  if (errors) page.on('pageerror', (err) => errors.push(String(err)));
  return page;
}

/**
 * For a file whose steps build on each other: after the first failure the rest would only time
 * out, so they are skipped, and the page as the failure left it is kept as failure.png.
 */
export function stopAfterFirstFailure(page: () => Page | undefined, artefacts: string): void {
  let broken = false;
  beforeEach((context) => {
    if (broken) context.skip();
  });
  afterEach(async (context) => {
    if (context.task.result?.state !== 'fail') return;
    broken = true;
    await page()?.screenshot({ path: path.join(artefacts, 'failure.png'), fullPage: true });
  });
}

/**
 * Ends a file's run: keeps the native side's output beside the screenshots, closes the browser,
 * stops the application, which must exit with 0, and removes the work folder.
 */
export async function finish(run: {
  artefacts: string;
  server?: BrowserModeServer;
  browser?: Chromium;
  workDir?: string;
}): Promise<void> {
  const { artefacts, server, browser, workDir } = run;
  if (server) writeFileSync(path.join(artefacts, 'native-output.log'), server.output.join(''));
  await browser?.close();
  const code = await server?.stop();
  if (workDir) rmSync(workDir, { recursive: true, force: true });
  expect(code).toBe(0);
}

/** Opens the add-folder dialog and picks `folder` (answered by answerFolderPicker). */
export async function pickFolder(page: Page, folder: string): Promise<void> {
  await page.getByRole('button', { name: '添加文件夹' }).click();
  await page.getByRole('button', { name: '选择', exact: true }).click();
  // Waited for in the page, so that hooks can use it too.
  await page.waitForFunction(
    (wanted) => document.querySelector<HTMLInputElement>('#folderPath')?.value === wanted,
    folder,
  );
}
