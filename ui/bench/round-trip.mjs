// SPDX-License-Identifier: MIT
// Where the round trip of a command from the page goes: the same exchange measured piece by piece,
// each in isolation, in one run. Outside a browser (curl and Node clients against browser mode,
// and against a trivial Node server with Nagle's algorithm on and off), then in Chromium from the
// app's page, from an empty document of the same server, from a trivial server's empty page, and
// from that page again with no DevTools client attached. Prints the median per call and its
// multiple of curl's POST of the same command (the server's own cost); it asserts nothing.
//
//   node bench/round-trip.mjs [--rounds 200] [--baseline EXE]      (RK_EXE names the executable)
import { execFile, spawn } from 'node:child_process';
import http from 'node:http';
import net from 'node:net';
import { loadavg } from 'node:os';
import path from 'node:path';
import { randomBytes } from 'node:crypto';
import { rmSync } from 'node:fs';
import { promisify } from 'node:util';
import { parseArgs } from 'node:util';
import {
  CHROMIUM_ARGS,
  launchChromium,
  makeTempDir,
  resolveExecutable,
  startBrowserMode,
} from '../e2e/support/harness.mjs';

const { values } = parseArgs({
  options: {
    rounds: { type: 'string', default: '200' },
    baseline: { type: 'string' },
  },
});
const rounds = Number(values.rounds);
const COMMAND = 'get_root_folders';
const ASSET = '/favicon.svg';
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function timeCalls(call) {
  const times = [];
  for (let i = 0; i < rounds; i += 1) {
    const start = performance.now();
    await call();
    times.push(performance.now() - start);
  }
  return median(times);
}

// ---- Outside a browser ----------------------------------------------------------------------

/** curl over one connection, `rounds` transfers of the same request; the median transfer. */
async function curl(url, extra = []) {
  const { stdout } = await promisify(execFile)(
    'curl',
    [
      '-s',
      '-w',
      '%{time_total}\n',
      ...extra,
      ...Array(rounds).fill(['-o', '/dev/null', url]).flat(),
    ],
    { maxBuffer: 1 << 20 },
  );
  return median(stdout.trim().split('\n').map(Number)) * 1000;
}

/** Node's HTTP client with one kept-alive connection. */
async function nodeHttp(origin, { method = 'GET', pathName, headers = {}, body } = {}) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const request = () =>
    new Promise((resolve, reject) => {
      const req = http.request(`${origin}${pathName}`, { method, headers, agent }, (res) => {
        res.on('data', () => {});
        res.on('end', resolve);
      });
      req.on('error', reject);
      req.end(body);
    });
  try {
    return await timeCalls(request);
  } finally {
    agent.destroy();
  }
}

/** A minimal WebSocket client (masked frames, as a browser sends them) of the command socket. */
async function nodeSocket(origin, token) {
  const { host, port } = new URL(origin);
  const socket = net.connect(Number(port), '127.0.0.1');
  socket.setNoDelay(true);
  await new Promise((resolve) => socket.once('connect', resolve));
  socket.write(
    `GET /ipc HTTP/1.1\r\nHost: ${host}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
      `Sec-WebSocket-Key: ${randomBytes(16).toString('base64')}\r\nSec-WebSocket-Version: 13\r\n` +
      `Origin: ${origin}\r\nSec-WebSocket-Protocol: reelkeeper, token.${token}\r\n\r\n`,
  );
  let buffer = Buffer.alloc(0);
  let onFrame = () => {};
  let open = false;
  socket.on('data', (chunk) => {
    buffer = Buffer.concat([buffer, chunk]);
    if (!open) {
      const end = buffer.indexOf('\r\n\r\n');
      if (end < 0) return;
      open = true;
      buffer = buffer.subarray(end + 4);
      onFrame(null);
    }
    for (;;) {
      if (buffer.length < 2) return;
      let length = buffer[1] & 0x7f;
      let offset = 2;
      if (length === 126) {
        if (buffer.length < 4) return;
        length = buffer.readUInt16BE(2);
        offset = 4;
      } else if (length === 127) {
        if (buffer.length < 10) return;
        length = Number(buffer.readBigUInt64BE(2));
        offset = 10;
      }
      if (buffer.length < offset + length) return;
      const payload = buffer.subarray(offset, offset + length).toString();
      buffer = buffer.subarray(offset + length);
      onFrame(payload);
    }
  });
  await new Promise((resolve) => (onFrame = resolve));
  const send = (text) => {
    const payload = Buffer.from(text);
    const mask = randomBytes(4);
    const head =
      payload.length < 126
        ? Buffer.from([0x81, 0x80 | payload.length])
        : Buffer.from([0x81, 0x80 | 126, payload.length >> 8, payload.length & 0xff]);
    for (let i = 0; i < payload.length; i += 1) payload[i] ^= mask[i % 4];
    socket.write(Buffer.concat([head, mask, payload]));
  };
  let id = 0;
  try {
    return await timeCalls(
      () =>
        new Promise((resolve) => {
          id += 1;
          onFrame = resolve;
          send(JSON.stringify({ id, command: COMMAND, args: {} }));
        }),
    );
  } finally {
    socket.destroy();
  }
}

// ---- A trivial server -----------------------------------------------------------------------

/**
 * A Node server that answers like the app's server with almost nothing behind it: an empty page,
 * a small asset and a command. `noDelay` sets TCP_NODELAY on its connections. `probe`, when
 * given, is a script served in the page at /probe; what it posts to /result resolves `result`.
 */
async function trivialServer({ noDelay, probe }) {
  let settle;
  const result = new Promise((resolve) => (settle = resolve));
  const server = http.createServer((req, res) => {
    if (req.url === '/' || req.url === '/probe') {
      res.setHeader('Content-Type', 'text/html');
      res.end(`<!doctype html><title>empty</title>${req.url === '/probe' ? probe : ''}`);
      return;
    }
    let body = '';
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      if (req.url === '/result') settle(JSON.parse(body));
      res.setHeader('Content-Type', req.url === ASSET ? 'image/svg+xml' : 'application/json');
      res.setHeader('Cache-Control', 'no-store');
      res.end(req.url === ASSET ? '<svg xmlns="http://www.w3.org/2000/svg"/>' : '[]');
    });
  });
  server.on('connection', (socket) => socket.setNoDelay(noDelay));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    result,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// ---- In a page ------------------------------------------------------------------------------

/**
 * Runs in a page: the median per call of each kind asked for. Self-contained, so that it can
 * also be served as the script of a page that no DevTools client drives.
 */
async function inPage({ kinds, rounds: n, command, asset, token }) {
  const middle = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const time = async (call) => {
    const times = [];
    for (let i = 0; i < n; i += 1) {
      const start = performance.now();
      await call();
      times.push(performance.now() - start);
    }
    return middle(times);
  };
  const calls = {
    get: async () => {
      const response = await fetch(asset, { cache: 'no-store' });
      await response.arrayBuffer();
    },
    post: async () => {
      const response = await fetch(`/ipc/${encodeURIComponent(command)}`, {
        method: 'POST',
        credentials: 'omit',
        headers: { 'Content-Type': 'application/json', 'X-Reelkeeper-Token': token },
        body: '{}',
      });
      await response.arrayBuffer();
    },
    syncGet: () => {
      const request = new XMLHttpRequest();
      request.open('GET', asset, false);
      request.send();
    },
  };
  const out = {};
  for (const kind of kinds) {
    if (kind !== 'socket') {
      out[kind] = await time(calls[kind]);
      continue;
    }
    const socket = new WebSocket(`ws://${location.host}/ipc`, ['reelkeeper', `token.${token}`]);
    const opened = await new Promise((resolve) => {
      socket.onopen = () => resolve(true);
      socket.onclose = () => resolve(false);
    });
    if (!opened) continue;
    let id = 0;
    let waiting = () => {};
    socket.onmessage = () => waiting();
    out.socket = await time(
      () =>
        new Promise((resolve) => {
          id += 1;
          waiting = resolve;
          socket.send(JSON.stringify({ id, command, args: {} }));
        }),
    );
    socket.close();
  }
  return out;
}

async function inChromium(url, kinds, token = '') {
  const browser = await launchChromium();
  try {
    const page = await browser.context.newPage();
    await page.goto(url);
    await page.waitForLoadState('load');
    return await page.evaluate(inPage, { kinds, rounds, command: COMMAND, asset: ASSET, token });
  } finally {
    await browser.close();
  }
}

/** Chromium started by itself, with no DevTools client: the page posts its figures back. */
async function inChromiumAlone(kinds) {
  const probe = `<script>(${inPage.toString()})(${JSON.stringify({
    kinds,
    rounds,
    command: COMMAND,
    asset: ASSET,
    token: '',
  })}).then((out) => fetch('/result', { method: 'POST', body: JSON.stringify(out) }));</script>`;
  const server = await trivialServer({ noDelay: true, probe });
  const profile = makeTempDir('rk-bench-profile-');
  const chromium = spawn(
    process.env.RK_CHROMIUM ?? '/usr/bin/chromium',
    ['--headless', ...CHROMIUM_ARGS, `--user-data-dir=${profile}`, `${server.origin}/probe`],
    { stdio: 'ignore', detached: true },
  );
  try {
    let timer;
    return await Promise.race([
      server.result.finally(() => clearTimeout(timer)),
      new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error('no figures from Chromium')), 10 * 60_000);
      }),
    ]);
  } finally {
    // The whole group: the browser and the processes it started, which write to the profile.
    const exited = new Promise((resolve) => chromium.once('exit', resolve));
    process.kill(-chromium.pid, 'SIGTERM');
    await exited;
    await server.close();
    rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

// ---- The run --------------------------------------------------------------------------------

const load = () =>
  loadavg()
    .map((v) => v.toFixed(2))
    .join(', ');
const loadBefore = load();
const rows = [];
const note = (label, value) => rows.push([label, value]);

const server = await startBrowserMode({ exe: resolveExecutable() });
const tokenHeaders = { 'X-Reelkeeper-Token': server.token, 'Content-Type': 'application/json' };
try {
  const curlPost = await curl(`${server.origin}/ipc/${COMMAND}`, [
    '-H',
    `X-Reelkeeper-Token: ${server.token}`,
    '-H',
    'Content-Type: application/json',
    '--data',
    '{}',
  ]);
  note(`outside a browser: curl, one connection, POST ${COMMAND}`, curlPost);
  note(
    'outside a browser: curl, one connection, GET of a small asset',
    await curl(`${server.origin}${ASSET}`),
  );
  note(
    `outside a browser: Node keep-alive client, POST ${COMMAND}`,
    await nodeHttp(server.origin, {
      method: 'POST',
      pathName: `/ipc/${COMMAND}`,
      headers: tokenHeaders,
      body: '{}',
    }),
  );
  note(
    'outside a browser: Node keep-alive client, GET of the asset',
    await nodeHttp(server.origin, { pathName: ASSET }),
  );
  note(
    `outside a browser: Node, command socket, ${COMMAND}`,
    await nodeSocket(server.origin, server.token),
  );
  for (const noDelay of [true, false]) {
    const trivial = await trivialServer({ noDelay });
    note(
      `outside a browser: trivial server, TCP_NODELAY ${noDelay ? 'on' : 'off'}, curl POST`,
      await curl(`${trivial.origin}/ipc/${COMMAND}`, ['--data', '{}']),
    );
    await trivial.close();
  }

  const app = await inChromium(server.url, ['socket', 'post', 'get'], server.token);
  note("Chromium, the app's page: command socket", app.socket);
  note("Chromium, the app's page: POST of the command", app.post);
  note("Chromium, the app's page: GET of the asset", app.get);
  // The asset opened as the document: the same origin, with no script, style or frame of the app.
  const empty = await inChromium(
    `${server.origin}${ASSET}`,
    ['socket', 'post', 'get', 'syncGet'],
    server.token,
  );
  note('Chromium, an empty document of the server: command socket', empty.socket);
  note('Chromium, an empty document of the server: POST of the command', empty.post);
  note('Chromium, an empty document of the server: GET of the asset', empty.get);
  note('Chromium, an empty document of the server: synchronous GET', empty.syncGet);
} finally {
  await server.stop();
}

if (values.baseline) {
  const base = await startBrowserMode({ exe: values.baseline });
  try {
    const page = await inChromium(base.url, ['post', 'get'], base.token);
    note("Chromium, the baseline's app page: POST of the command", page.post);
    note("Chromium, the baseline's app page: GET of the asset", page.get);
  } finally {
    await base.stop();
  }
}

for (const noDelay of [true, false]) {
  const trivial = await trivialServer({ noDelay });
  const page = await inChromium(`${trivial.origin}/`, ['post', 'get', 'syncGet']);
  const flag = `TCP_NODELAY ${noDelay ? 'on' : 'off'}`;
  note(`Chromium, trivial server's empty page, ${flag}: POST`, page.post);
  note(`Chromium, trivial server's empty page, ${flag}: GET`, page.get);
  note(`Chromium, trivial server's empty page, ${flag}: synchronous GET`, page.syncGet);
  await trivial.close();
}
const alone = await inChromiumAlone(['post', 'get', 'syncGet']);
note("Chromium with no DevTools client, trivial server's page: POST", alone.post);
note("Chromium with no DevTools client, trivial server's page: GET", alone.get);
note("Chromium with no DevTools client, trivial server's page: synchronous GET", alone.syncGet);

const reference = rows[0][1];
console.log(`median per call over ${rounds} calls, and its multiple of the first row`);
console.log(`load average before: ${loadBefore}; after: ${load()}`);
for (const [label, value] of rows) {
  const figure = value === undefined ? '-' : `${value.toFixed(2)} ms`;
  const ratio = value === undefined ? '' : `${(value / reference).toFixed(1)}x`;
  console.log(`${label.padEnd(80)}${figure.padStart(10)}${ratio.padStart(8)}`);
}
