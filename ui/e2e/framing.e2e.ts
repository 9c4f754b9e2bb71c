// SPDX-License-Identifier: MIT
// A page of another local server that frames the app, after the app's own tab went there: framed,
// the app would find the tab's token in its session storage and work under that page's overlay.
// The browser must show nothing of it.
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  launchChromium,
  startBrowserMode,
  type BrowserModeServer,
  type Chromium,
} from './support/harness.mjs';
import { artefactsDir, finish, openPage, poll } from './support/suite';

const artefacts = artefactsDir('framing');

let server: BrowserModeServer;
let browser: Chromium;
let page: Page;
let framer: Server;
let framerOrigin: string;

beforeAll(async () => {
  server = await startBrowserMode();
  browser = await launchChromium();
  page = await openPage(browser);
  // Its one page frames the app's start page, without the token, which the frame would find.
  framer = createServer((_request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html' });
    response.end(`<!doctype html><title>framer</title><iframe src="${server.origin}/"></iframe>`);
  });
  await new Promise<void>((resolve) => framer.listen(0, '127.0.0.1', resolve));
  framerOrigin = `http://127.0.0.1:${(framer.address() as AddressInfo).port}`;
});

afterAll(async () => {
  framer?.close();
  await finish({ artefacts, server, browser });
});

describe('a page of another local port', () => {
  it('shows nothing of the app in a frame', async () => {
    await page.goto(server.url);
    await poll(() => page.locator('.sidebar').count()).toBe(1);

    const framed: string[] = [];
    page.on('requestfailed', (request) => {
      if (request.url() === `${server.origin}/`) framed.push(request.failure()?.errorText ?? '');
    });
    // Loaded once its frame has loaded or failed.
    await page.goto(`${framerOrigin}/`);
    const frame = page.frames().find((candidate) => candidate.parentFrame() === page.mainFrame());
    expect(frame).toBeDefined();
    expect(frame!.url()).not.toContain(server.origin);
    expect(await frame!.locator('#root, .sidebar').count()).toBe(0);
    // The app did answer: the browser refused to show the answer in the frame.
    expect(framed).toEqual(['net::ERR_BLOCKED_BY_RESPONSE']);
  });
});
