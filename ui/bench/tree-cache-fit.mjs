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
import { existsSync, readFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { launchChromium, resolveExecutable, startBrowserMode } from '../e2e/support/harness.mjs';
import { runWindow } from './window-run.mjs';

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
function windowRun() {
  return runWindow(
    windowBench,
    `${pageScript}\nwindow.__rkTreeFit(${JSON.stringify(options)}).then(` +
      '(r) => console.log(`rk-bench ${JSON.stringify(r)}`),' +
      '(e) => console.log(`rk-bench ${JSON.stringify({ error: String(e) })}`));\n',
    { boundMs: BOUND_MS },
  );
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
for (const { title, result } of runs) {
  console.log(`${title}: storage refuses an entry that does not fit with ${result.refusal}`);
}
for (const note of notes) console.log(note);
