// SPDX-License-Identifier: MIT
// Shared by the end-to-end suite and the benchmark: builds a small video library with ffmpeg,
// starts the application in browser mode and opens Debian's Chromium against it.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, copyFileSync, rmSync, existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const uiDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export function makeTempDir(prefix) {
  return mkdtempSync(path.join(tmpdir(), prefix));
}

function ffmpeg(args) {
  execFileSync('ffmpeg', ['-v', 'error', '-y', ...args], { stdio: ['ignore', 'ignore', 'pipe'] });
}

// A short clip with one video and one audio stream; size decides the probed resolution.
export function makeVideo(file, { seconds = 1, size = '160x120' } = {}) {
  mkdirSync(path.dirname(file), { recursive: true });
  ffmpeg([
    '-f',
    'lavfi',
    '-i',
    `testsrc=size=${size}:rate=10`,
    '-f',
    'lavfi',
    '-i',
    'sine=frequency=440:sample_rate=8000',
    '-t',
    String(seconds),
    '-c:v',
    'mpeg4',
    '-c:a',
    'aac',
    '-shortest',
    file,
  ]);
}

// A flat image in one colour, so tests can tell covers apart by their bytes.
export function makeImage(file, colour, size = '64x48') {
  mkdirSync(path.dirname(file), { recursive: true });
  ffmpeg(['-f', 'lavfi', '-i', `color=c=${colour}:s=${size}`, '-frames:v', '1', file]);
}

// Clips and images are copied from one generated original: probing copies costs the same and
// generating hundreds of clips would dominate the run.
export function copyInto(source, target) {
  mkdirSync(path.dirname(target), { recursive: true });
  copyFileSync(source, target);
}

export function resolveExecutable() {
  const candidates = [
    process.env.RK_EXE,
    path.join(uiDir, '..', 'build', 'test', 'bin', 'reelkeeper'),
    path.join(uiDir, '..', 'build', 'release', 'bin', 'reelkeeper'),
  ].filter(Boolean);
  const found = candidates.find((candidate) => existsSync(candidate));
  if (!found) {
    throw new Error(
      `reelkeeper executable not found (set RK_EXE); tried: ${candidates.join(', ')}`,
    );
  }
  return found;
}

const READY_LINE = /reelkeeper browser mode: (http:\/\/127\.0\.0\.1:\d+)\/\?token=([A-Za-z0-9_-]+)/;

// A port that was free a moment ago on 127.0.0.1 (others run tests on this machine at the same time).
export function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// Starts `reelkeeper --browser --port PORT` (any free port by default; null: no --port, so the
// application's default port) with private XDG folders and waits for its address line. `env`
// adds to or replaces variables of the environment (a PATH that finds a stand-in first).
export async function startBrowserMode({
  exe = resolveExecutable(),
  home,
  port = 0,
  timeoutMs = 30000,
  env: extraEnv = {},
} = {}) {
  const privateHome = home ?? makeTempDir('rk-e2e-home-');
  const env = {
    ...process.env,
    ...extraEnv,
    HOME: privateHome,
    XDG_CACHE_HOME: path.join(privateHome, 'cache'),
    XDG_DATA_HOME: path.join(privateHome, 'data'),
    XDG_STATE_HOME: path.join(privateHome, 'state'),
    XDG_CONFIG_HOME: path.join(privateHome, 'config'),
    ...extraEnv,
  };
  const portArgs = port === null ? [] : ['--port', String(port)];
  const child = spawn(exe, ['--browser', ...portArgs], {
    env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const output = [];
  const ready = new Promise((resolve, reject) => {
    let buffered = '';
    const timer = setTimeout(
      () => reject(new Error(`no address line within ${timeoutMs} ms:\n${output.join('')}`)),
      timeoutMs,
    );
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      output.push(chunk);
      buffered += chunk;
      const match = READY_LINE.exec(buffered);
      if (match) {
        clearTimeout(timer);
        resolve({ origin: match[1], token: match[2] });
      }
    });
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (chunk) => output.push(chunk));
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      reject(
        new Error(`reelkeeper exited (${code ?? signal}) before serving:\n${output.join('')}`),
      );
    });
  });
  const { origin, token } = await ready;
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  return {
    origin,
    token,
    url: `${origin}/?token=${token}`,
    pid: child.pid,
    home: privateHome,
    output,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      const code = await Promise.race([
        exited,
        new Promise((r) => setTimeout(() => r('timeout'), 5000)),
      ]);
      if (code === 'timeout') child.kill('SIGKILL');
      if (!home) rmSync(privateHome, { recursive: true, force: true });
      return code;
    },
  };
}

// A persistent context on a fresh profile: local storage then survives page reloads, as in the
// window, and nothing leaks in from another run.
export async function launchChromium({
  userDataDir = makeTempDir('rk-e2e-profile-'),
  viewport,
} = {}) {
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: process.env.RK_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: viewport ?? { width: 1280, height: 800 },
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}

const commandName = (url) => {
  const { pathname } = new URL(url);
  return pathname.startsWith('/ipc/') ? decodeURIComponent(pathname.slice(5)) : undefined;
};

// Answers the named commands in the test instead of the native side, whichever way the page
// sends them: over its command socket (GET /ipc) or as POST /ipc/NAME. `answers` maps a command
// name to a function of its arguments that gives the reply value. Every other command goes
// through unchanged. Returns the list of answered calls, { name, args }, as they come.
export async function answerCommands(page, answers) {
  const calls = [];
  await page.route(
    (url) => Object.hasOwn(answers, commandName(url.href) ?? ''),
    async (route) => {
      const name = commandName(route.request().url());
      const args = route.request().postDataJSON() ?? {};
      calls.push({ name, args });
      await route.fulfill({
        status: 200,
        contentType: 'application/json',
        body: JSON.stringify(await answers[name](args)),
      });
    },
  );
  await page.routeWebSocket(
    (url) => url.pathname === '/ipc',
    (socket) => {
      const server = socket.connectToServer();
      socket.onMessage(async (message) => {
        let request;
        try {
          request = JSON.parse(String(message));
        } catch {
          return server.send(message);
        }
        if (!Object.hasOwn(answers, request.command)) return server.send(message);
        calls.push({ name: request.command, args: request.args ?? {} });
        const value = await answers[request.command](request.args ?? {});
        socket.send(JSON.stringify({ id: request.id, ok: true, value }));
      });
      server.onMessage((message) => socket.send(message));
    },
  );
  return calls;
}

// Answers the native folder picker, which browser mode cannot show, with the given folder.
export function answerFolderPicker(page, folder) {
  return answerCommands(page, { 'plugin:dialog|open': () => folder });
}

// Notes every command the page sends and how it was answered, whichever way it goes: calls to
// `onCall(name, args)` as it is sent, `onReply(name, ok)` as its reply arrives. The page's
// command socket is only watched, not routed, so it costs the page nothing.
export function watchCommands(page, { onCall = () => {}, onReply = () => {} } = {}) {
  page.on('request', (request) => {
    const name = commandName(request.url());
    if (name !== undefined && request.method() === 'POST') {
      onCall(name, request.postDataJSON() ?? {});
    }
  });
  page.on('response', (response) => {
    const name = commandName(response.url());
    if (name !== undefined && response.request().method() === 'POST') {
      onReply(name, response.ok(), response.status());
    }
  });
  page.on('websocket', (socket) => {
    if (new URL(socket.url()).pathname !== '/ipc') return;
    const sent = new Map();
    socket.on('framesent', ({ payload }) => {
      try {
        const { id, command, args } = JSON.parse(String(payload));
        sent.set(id, command);
        onCall(command, args ?? {});
      } catch {
        // Not a command.
      }
    });
    socket.on('framereceived', ({ payload }) => {
      try {
        const { id, ok } = JSON.parse(String(payload));
        if (!sent.has(id)) return;
        onReply(sent.get(id), ok, ok ? 200 : 400);
        sent.delete(id);
      } catch {
        // Not a reply.
      }
    });
  });
}
