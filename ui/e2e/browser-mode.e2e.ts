// SPDX-License-Identifier: MIT
// Browser mode as the user's browser meets it: the page sends its commands over its socket and
// keeps its token to itself across reloads, tabs and Back; a page of another server on 127.0.0.1
// can run nothing and never sees the token; the page's message boxes are the browser's own; and a
// restart on the same port finds the page's local storage where it was.
import { execFileSync } from 'node:child_process';
import { existsSync, rmSync } from 'node:fs';
import { createServer, type IncomingHttpHeaders, type Server } from 'node:http';
import { createServer as createTcpServer } from 'node:net';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  answerFolderPicker,
  freePort,
  launchChromium,
  makeTempDir,
  makeVideo,
  resolveExecutable,
  startBrowserMode,
  watchCommands,
  type BrowserModeServer,
  type Chromium,
} from './support/harness.mjs';
import { artefactsDir, openPage, pickFolder, poll } from './support/suite';

const artefacts = artefactsDir();

interface Recorded {
  method: string;
  url: string;
  headers: IncomingHttpHeaders;
  body: string;
}

// Another local web server, as a developer might run beside the application: it serves a blank
// page and keeps everything it is sent.
async function startOtherServer(): Promise<{ origin: string; seen: Recorded[]; server: Server }> {
  const seen: Recorded[] = [];
  const server = createServer((request, response) => {
    let body = '';
    request.on('data', (chunk: Buffer) => (body += chunk.toString()));
    request.on('end', () => {
      seen.push({
        method: request.method ?? '',
        url: request.url ?? '',
        headers: request.headers,
        body,
      });
      response.writeHead(200, { 'Content-Type': 'text/html' });
      response.end('<!doctype html><title>elsewhere</title><p>elsewhere</p>');
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const address = server.address();
  if (address === null || typeof address === 'string') throw new Error('no port');
  return { origin: `http://127.0.0.1:${address.port}`, seen, server };
}

let workDir: string;
let library: string;
let port: number;
let server: BrowserModeServer;
let browser: Chromium;
let page: Page;
const ipcStatuses: string[] = [];

function noteReplies(target: Page) {
  watchCommands(target, {
    onReply: (name, _ok, status) => ipcStatuses.push(`${name} ${status}`),
  });
}
const refusedCommands = () => ipcStatuses.filter((line) => !line.endsWith(' 200'));
const folderNames = (target: Page) => target.locator('.folder-item .folder-name').allTextContents();

// How the page's commands travel: over its command socket, or as POST /ipc/NAME, which the page
// sends only where no socket opens; a silent fall-back would still work, but slowly.
const overSocket: string[] = [];
const overHttp: string[] = [];
function noteTransports(target: Page) {
  target.on('request', (request) => {
    const { pathname } = new URL(request.url());
    if (request.method() === 'POST' && pathname.startsWith('/ipc/')) overHttp.push(pathname);
  });
  target.on('websocket', (socket) => {
    if (new URL(socket.url()).pathname !== '/ipc') return;
    socket.on('framesent', ({ payload }) => {
      overSocket.push((JSON.parse(String(payload)) as { command: string }).command);
    });
  });
}

beforeAll(async () => {
  workDir = makeTempDir('rk-e2e-guard-');
  library = path.join(workDir, '影视库');
  // No image beside it: the clip has no cover.
  makeVideo(path.join(library, 'clip.mp4'));
  // Both starts of the application use this port, so that the page keeps one origin.
  port = await freePort();
  server = await startBrowserMode({ port });
  browser = await launchChromium();
  page = await openPage(browser);
  noteReplies(page);
  noteTransports(page);
  await answerFolderPicker(page, library);
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  if (workDir) rmSync(workDir, { recursive: true, force: true });
});

describe('browser mode', () => {
  it('takes the token off the address and keeps working after a reload, in a second tab and after Back', async () => {
    await page.goto(server.url);
    await poll(() => page.locator('.sidebar').count()).toBe(1);
    expect(page.url()).toBe(`${server.origin}/`);

    await pickFolder(page, library);
    await page.getByRole('button', { name: '添加', exact: true }).click();
    await poll(() => folderNames(page), 60_000).toEqual(['影视库']);
    await poll(() => page.locator('.video-title').allTextContents()).toEqual(['clip']);
    expect(overSocket).toEqual(
      expect.arrayContaining(['add_root_folder_deterministic', 'scan_directory']),
    );
    expect(overHttp).toEqual([]);

    await page.reload();
    await poll(() => folderNames(page)).toEqual(['影视库']);

    const second = await browser.context.newPage();
    noteReplies(second);
    await second.goto(server.url);
    await poll(() => folderNames(second)).toEqual(['影视库']);
    expect(second.url()).toBe(`${server.origin}/`);
    await second.close();

    // Away to another site and back again; then a command must still be answered.
    const elsewhere = await startOtherServer();
    try {
      await page.evaluate((to) => location.assign(to), `${elsewhere.origin}/away`);
      await page.waitForURL(`${elsewhere.origin}/away`);
      await page.goBack();
      await poll(() => folderNames(page)).toEqual(['影视库']);
      const answered = ipcStatuses.length;
      await page.locator('.folder-item').click();
      await poll(() => ipcStatuses.length).toBeGreaterThan(answered);
    } finally {
      elsewhere.server.close();
    }
    expect(refusedCommands()).toEqual([]);
  });

  it('runs nothing for a page of another local server, which never receives the token', async () => {
    const other = await startOtherServer();
    const marker = (name: string) => path.join(workDir, `${name}.ran`);
    const foreign = await browser.context.newPage();
    try {
      await foreign.goto(`${other.origin}/`);
      const outcomes = await foreign.evaluate(
        async ({ app, markers }) => {
          const touch = (file: string) => JSON.stringify({ command: 'touch', args: [file] });
          const results: string[] = [];
          // A simple request needs no preflight; its reply is opaque, but it would run.
          await fetch(`${app}/ipc/execute_command`, {
            method: 'POST',
            mode: 'no-cors',
            credentials: 'include',
            body: touch(markers[0]!),
          }).then(
            (r) => results.push(`no-cors: ${r.type}`),
            (e: unknown) => results.push(`no-cors: ${String(e)}`),
          );
          // A text/plain form whose body is JSON.
          const frame = document.createElement('iframe');
          frame.name = 'sink';
          document.body.append(frame);
          const form = document.createElement('form');
          form.method = 'POST';
          form.enctype = 'text/plain';
          form.target = 'sink';
          form.action = `${app}/ipc/execute_command`;
          const field = document.createElement('input');
          field.name = `${touch(markers[1]!).slice(0, -1)},"x":"`;
          field.value = '"}';
          form.append(field);
          document.body.append(form);
          const loaded = new Promise((resolve) => frame.addEventListener('load', resolve));
          form.submit();
          await loaded;
          results.push('form: sent');
          // A guessed header makes it a preflighted request, which the server does not allow.
          await fetch(`${app}/ipc/execute_command`, {
            method: 'POST',
            headers: { 'Content-Type': 'application/json', 'X-Reelkeeper-Token': 'guess' },
            body: touch(markers[2]!),
          }).then(
            (r) => results.push(`header: ${r.status}`),
            () => results.push('header: blocked'),
          );
          // A WebSocket is not held back by the same-origin rule; its handshake names the page.
          const socket = new WebSocket(`${app.replace('http', 'ws')}/ipc`, [
            'reelkeeper',
            'token.guess',
          ]);
          socket.onopen = () =>
            socket.send(JSON.stringify({ id: 1, ...JSON.parse(touch(markers[3]!)) }));
          results.push(
            await new Promise<string>((resolve) => {
              socket.onclose = (event) => resolve(`socket: closed ${event.code}`);
            }),
          );
          return results;
        },
        {
          app: server.origin,
          markers: [marker('no-cors'), marker('form'), marker('header'), marker('socket')],
        },
      );
      // 1006: the handshake was refused, the socket never opened.
      expect(outcomes).toEqual([
        'no-cors: opaque',
        'form: sent',
        'header: blocked',
        'socket: closed 1006',
      ]);

      // The same command with the token runs, so the attempts above would have left their mark.
      const control = await fetch(`${server.origin}/ipc/execute_command`, {
        method: 'POST',
        headers: { 'X-Reelkeeper-Token': server.token },
        body: JSON.stringify({ command: 'touch', args: [marker('control')] }),
      });
      expect(control.status).toBe(200);
      await poll(() => existsSync(marker('control'))).toBe(true);
      expect(
        ['no-cors', 'form', 'header', 'socket'].filter((name) => existsSync(marker(name))),
      ).toEqual([]);

      expect(other.seen.length).toBeGreaterThan(0);
      expect(JSON.stringify(other.seen)).not.toContain(server.token);
    } finally {
      await foreign.close();
      other.server.close();
    }
  });

  it("shows the page's message box as the browser's own", async () => {
    await page.locator('.video-card').first().hover();
    const [dialog] = await Promise.all([
      page.waitForEvent('dialog'),
      page.locator('.set-cover-action-btn').first().click(),
    ]);
    expect(dialog.type()).toBe('alert');
    expect(dialog.message()).toBe('未找到该视频的封面文件');
    await dialog.accept();
  });

  it("finds the page's local storage again after a restart on the same port", async () => {
    const before = server.origin;
    expect(await page.evaluate(() => localStorage.getItem('folderHistory'))).toContain('影视库');
    expect(await server.stop()).toBe(0);
    server = await startBrowserMode({ port });
    expect(server.origin).toBe(before);

    await page.goto(server.url);
    await poll(() => page.locator('.history-item .history-name').allTextContents()).toEqual([
      '影视库',
    ]);
    // The recent folder is registered again with the fresh native side and shown.
    await poll(() => folderNames(page)).toEqual(['影视库']);
    await poll(() => page.locator('.video-title').allTextContents()).toEqual(['clip']);
    await page.screenshot({ path: path.join(artefacts, 'browser-mode-after-restart.png') });
    expect(refusedCommands()).toEqual([]);
    expect(overHttp).toEqual([]);
  });
});

describe('the default port', () => {
  it('falls back to the next free port when it is taken, and says so', async () => {
    const help = execFileSync(resolveExecutable(), ['--help'], { encoding: 'utf8' });
    const defaultPort = Number(/default: (\d+)/.exec(help)?.[1]);
    expect(defaultPort).toBeGreaterThan(49151);
    // Hold it; when someone else already does, it is just as taken.
    const holder = createTcpServer();
    await new Promise<void>((resolve) => {
      holder.once('error', () => resolve());
      holder.listen(defaultPort, '127.0.0.1', () => resolve());
    });
    const started = await startBrowserMode({ port: null });
    try {
      expect(started.output.join('')).toContain(`port ${defaultPort} is in use`);
      expect(Number(new URL(started.origin).port)).not.toBe(defaultPort);
    } finally {
      await started.stop();
      holder.close();
    }
  });
});
