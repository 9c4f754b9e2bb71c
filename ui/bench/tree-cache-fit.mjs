// SPDX-License-Identifier: MIT
// The largest root whose tree the cache holds, in Chromium against browser mode and in the window
// (WebKitGTK under Xvfb, through the window bench program): synthetic trees of N videos with long
// Chinese names are built in the page and N is bisected for the plain JSON entry and for the
// compressed one. Also the size of one sample tree in both forms and the time to pack and to read
// it back. It asserts nothing.
//
//   node bench/tree-cache-fit.mjs [--step 250] [--limit 200000] [--sample 10000]
//                                 [--window-bench PATH | --no-window]
//
// RK_EXE names the executable; the window bench program is looked for beside it.
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import {
  launchChromium,
  makeTempDir,
  resolveExecutable,
  startBrowserMode,
} from '../e2e/support/harness.mjs';

const { values } = parseArgs({
  options: {
    step: { type: 'string', default: '250' },
    limit: { type: 'string', default: '200000' },
    sample: { type: 'string', default: '10000' },
    'window-bench': { type: 'string' },
    'no-window': { type: 'boolean', default: false },
  },
});
const options = {
  step: Number(values.step),
  limit: Number(values.limit),
  sample: Number(values.sample),
};
const here = path.dirname(fileURLToPath(import.meta.url));
const pageScript = readFileSync(path.join(here, 'tree-cache-fit.js'), 'utf8');
const exe = resolveExecutable();
const windowBench = values['window-bench'] ?? path.join(path.dirname(exe), 'window_bench');
const BOUND_MS = 60 * 60_000;

async function chromiumRun() {
  const server = await startBrowserMode({ exe });
  const browser = await launchChromium();
  try {
    const page = await browser.context.newPage();
    page.setDefaultTimeout(BOUND_MS);
    await page.addInitScript({ content: pageScript });
    await page.goto(server.url);
    return await page.evaluate((o) => window.__rkTreeFit(o), options);
  } finally {
    await browser.close();
    await server.stop();
  }
}

/** The window under Xvfb; the script reports through the page's console, one line. */
async function windowRun() {
  const home = makeTempDir('rk-bench-fit-');
  const script = path.join(home, 'fit.js');
  writeFileSync(
    script,
    `${pageScript}\nwindow.__rkTreeFit(${JSON.stringify(options)}).then(` +
      '(r) => console.log(`rk-bench ${JSON.stringify(r)}`),' +
      '(e) => console.log(`rk-bench ${JSON.stringify({ error: String(e) })}`));\n',
  );
  const env = {
    ...process.env,
    HOME: home,
    XDG_CACHE_HOME: path.join(home, 'cache'),
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_STATE_HOME: path.join(home, 'state'),
    XDG_CONFIG_HOME: path.join(home, 'config'),
  };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  delete env.WAYLAND_DISPLAY;
  const child = spawn(
    'xvfb-run',
    ['-a', '-s', '-screen 0 1400x900x24', windowBench, '--script', script],
    { env, stdio: ['ignore', 'ignore', 'pipe'], detached: true },
  );
  try {
    return await new Promise((resolve, reject) => {
      let buffered = '';
      const timer = setTimeout(() => reject(new Error('no report from the window')), BOUND_MS);
      child.stderr.setEncoding('utf8');
      child.stderr.on('data', (chunk) => {
        buffered += chunk;
        const match = /rk-bench (\{.*\})/.exec(buffered);
        if (!match) return;
        clearTimeout(timer);
        const report = JSON.parse(match[1]);
        if (report.error) reject(new Error(`the window's script failed: ${report.error}`));
        else resolve(report);
      });
      child.on('exit', (code) => {
        clearTimeout(timer);
        reject(new Error(`the window ended (${code}) before its report`));
      });
    });
  } finally {
    // The whole group: xvfb-run, the display server, the window and its web processes.
    try {
      process.kill(-child.pid, 'SIGTERM');
    } catch {
      // Already gone.
    }
    rmSync(home, { recursive: true, force: true });
  }
}

const load = () =>
  loadavg()
    .map((v) => v.toFixed(2))
    .join(', ');
const loadBefore = load();
const runs = [{ title: 'Chromium', run: chromiumRun }];
const notes = [];
if (values['no-window']) notes.push('window: not measured (--no-window)');
else if (existsSync(windowBench)) runs.push({ title: 'window', run: windowRun });
else notes.push(`window: not measured (no ${windowBench})`);
for (const entry of runs) entry.result = await entry.run();
const loadAfter = load();

const M = (chars) => `${(chars / 1e6).toFixed(2)} M`;
const width = 22;
const row = (label, pick) =>
  console.log(
    `${label.padEnd(46)}${runs.map(({ result }) => pick(result).padStart(width)).join('')}`,
  );
console.log(
  `bisected in steps of ${options.step} videos up to ${options.limit}; ` +
    `sample tree of ${options.sample} videos`,
);
console.log(`load average before: ${loadBefore}; after: ${loadAfter}`);
console.log(`${''.padEnd(46)}${runs.map(({ title }) => title.padStart(width)).join('')}`);
row('largest root cached, plain JSON', (r) => `${r.plain.videos} (${M(r.plain.chars)} chars)`);
row('largest root cached, compressed', (r) => `${r.packed.videos} (${M(r.packed.chars)} chars)`);
row('compressed against plain', (r) => `${(r.packed.videos / r.plain.videos).toFixed(1)}x`);
row('sample tree, plain JSON', (r) => `${M(r.sample.plainChars)} chars`);
row('sample tree, compressed', (r) => `${M(r.sample.packedChars)} chars`);
row('sample tree, time to pack', (r) => `${r.sample.packMs.toFixed(0)} ms`);
row('sample tree, time to read back', (r) => `${r.sample.unpackMs.toFixed(0)} ms`);
row('sample tree, read back whole', (r) => (r.sample.roundTrip ? 'yes' : 'NO'));
for (const note of notes) console.log(note);
