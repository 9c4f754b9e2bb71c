// SPDX-License-Identifier: MIT
// What the page costs while a scan runs, in Chromium against browser mode and in the window
// (WebKitGTK under Xvfb, through the window bench program). Two parts, both from the page as a
// user starts a scan:
//
// - CPU: a folder scanned with a stand-in ffprobe that only sleeps, so the scan lasts about
//   --probe-seconds × 8 s and costs nothing itself. Once through the add dialog (it stays open
//   over the blurred panes for the whole scan) and once by selecting the root again in the
//   sidebar (the main pane's loading view). For each, the CPU time of the page's processes, read
//   from /proc, over two stretches of 8 s: from 1 s after the click, while the page still counts
//   as used and its decorations move, and from 12 s, once it calls itself idle (10 s).
// - Wall clock: a scan of --videos real clips with the real ffprobe, from the page (Chromium and
//   the window), against `find | xargs -0 -P$(nproc) -n1 ffprobe` over the same files, --runs
//   times interleaved, as the ratio of the medians and as the median of each run's ratio.
//
//   node bench/scan-cost.mjs [--probe-seconds 3] [--videos 1000] [--runs 3] [--baseline EXE]
//                            [--no-window] [--no-chromium] [--no-real] [--no-cpu] [--shots DIR]
//
// RK_EXE names the executable; the window bench program is looked for beside it (and beside
// --baseline, another build measured the same way in the same run). It asserts nothing.
import { execFileSync } from 'node:child_process';
import {
  chmodSync,
  existsSync,
  mkdirSync,
  readFileSync,
  readdirSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { availableParallelism, loadavg } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import {
  copyInto,
  launchChromium,
  makeTempDir,
  makeVideo,
  resolveExecutable,
  startBrowserMode,
} from '../e2e/support/harness.mjs';
import { startWindowBench } from './window-bench.mjs';

const { values } = parseArgs({
  options: {
    'probe-seconds': { type: 'string', default: '3' },
    videos: { type: 'string', default: '1000' },
    runs: { type: 'string', default: '3' },
    baseline: { type: 'string' },
    'no-window': { type: 'boolean', default: false },
    'no-chromium': { type: 'boolean', default: false },
    'no-real': { type: 'boolean', default: false },
    'no-cpu': { type: 'boolean', default: false },
    shots: { type: 'string' },
  },
});
const probeSeconds = Number(values['probe-seconds']);
const realVideos = Number(values.videos);
const runs = Number(values.runs);
const lanes = availableParallelism();
const here = path.dirname(fileURLToPath(import.meta.url));
const probeFile = path.join(here, 'page-probe.js');
const driverFile = path.join(here, 'scan-driver.js');
const GOAL_CPU = 5;
const GOAL_RATIO = 1.05;
// The stretches measured, in seconds after the click that starts the scan.
const STRETCHES = [
  { name: 'used', from: 1, to: 9 },
  { name: 'idle', from: 12, to: 20 },
];
const SCAN_THREADS = 'rk-commands';
const HZ = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const builds = [{ title: 'ours', exe: resolveExecutable() }];
if (values.baseline) builds.push({ title: 'base', exe: path.resolve(values.baseline) });
for (const build of builds) build.windowBench = path.join(path.dirname(build.exe), 'window_bench');

// ---- The libraries and the stand-in ffprobe ----

const workDir = makeTempDir('rk-scan-cost-');
process.on('exit', () => rmSync(workDir, { recursive: true, force: true }));
const seedVideo = path.join(workDir, 'seed.mp4');
makeVideo(seedVideo);
// Eight rounds of probes at the pool's width: the scan lasts about eight probes.
const sleepLibrary = path.join(workDir, 'sleepy');
for (let i = 0; i < lanes * 8; i += 1) {
  copyInto(seedVideo, path.join(sleepLibrary, `clip-${String(i).padStart(4, '0')}.mp4`));
}
const realLibrary = path.join(workDir, 'real');
if (!values['no-real']) {
  for (let i = 0; i < realVideos; i += 1) {
    copyInto(seedVideo, path.join(realLibrary, `clip-${String(i).padStart(4, '0')}.mp4`));
  }
}
// The stand-in answers what the real one says of the seed clip, after sleeping: no CPU spent.
const standIn = path.join(workDir, 'stand-in');
mkdirSync(standIn);
const report = execFileSync('ffprobe', [
  '-v',
  'quiet',
  '-print_format',
  'json',
  '-show_format',
  '-show_streams',
  seedVideo,
]);
writeFileSync(path.join(standIn, 'report.json'), report);
writeFileSync(
  path.join(standIn, 'ffprobe'),
  `#!/bin/sh\nsleep ${probeSeconds}\nexec cat '${path.join(standIn, 'report.json')}'\n`,
);
chmodSync(path.join(standIn, 'ffprobe'), 0o755);
const standInPath = `${standIn}:${process.env.PATH}`;

// ---- CPU time from /proc ----

/** Every process: pid → parent pid. */
function parents() {
  const out = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      out.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // Gone meanwhile.
    }
  }
  return out;
}
function descendants(root) {
  const map = parents();
  const found = [];
  let frontier = [root];
  while (frontier.length) {
    const next = [];
    for (const [pid, ppid] of map) if (frontier.includes(ppid)) next.push(pid);
    found.push(...next);
    frontier = next;
  }
  return found;
}
// The name between the parentheses may hold spaces; the fields after the last ")" do not.
function readStat(file) {
  const stat = readFileSync(file, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return {
    name: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')),
    ticks: Number(fields[11]) + Number(fields[12]),
  };
}
/** pid → { name, ticks, threads: tid → { name, ticks } } of the given processes. */
function snapshot(pids) {
  const out = new Map();
  for (const pid of pids) {
    try {
      const threads = new Map();
      for (const tid of readdirSync(`/proc/${pid}/task`)) {
        try {
          threads.set(tid, readStat(`/proc/${pid}/task/${tid}/stat`));
        } catch {
          // Ended meanwhile.
        }
      }
      out.set(pid, { ...readStat(`/proc/${pid}/stat`), threads });
    } catch {
      // Ended meanwhile.
    }
  }
  return out;
}
/**
 * Per process present at both ends: its role (from `role(pid, name)`, null to leave it out), its
 * CPU in % of one core and its busiest threads.
 */
function usage(before, after, seconds, role) {
  const pct = (ticks) => (100 * ticks) / HZ / seconds;
  const out = [];
  for (const [pid, end] of after) {
    const start = before.get(pid);
    const title = start && role(pid, end.name);
    if (!title) continue;
    // The window's UI process also runs the scan: the command thread and the scan pool (whose
    // threads it starts, so they carry its name) count apart from the page.
    const parts = new Map();
    for (const [tid, thread] of end.threads) {
      const was = start.threads.get(tid);
      if (!was) continue;
      const part = title === 'UI process' && thread.name === SCAN_THREADS ? 'UI, scan' : title;
      if (!parts.has(part)) parts.set(part, []);
      parts.get(part).push({ name: thread.name, pct: pct(thread.ticks - was.ticks) });
    }
    for (const [part, threads] of parts) {
      const sum = threads.reduce((a, t) => a + t.pct, 0);
      const known = out.find((p) => p.role === part);
      // Processes of one role (Chromium's renderers, its zygotes) count together.
      if (known) {
        known.count += 1;
        known.pct += sum;
        known.threads.push(...threads);
      } else out.push({ role: part, count: 1, pct: sum, threads });
    }
  }
  for (const p of out) p.threads = p.threads.sort((a, b) => b.pct - a.pct).slice(0, 3);
  return out;
}

/**
 * Reads the CPU of `pids()` over each stretch after `startedAt` (Date.now() of the click); the
 * scan must still run at the end (`running()`), else the figure would include rest.
 */
async function measureStretches(startedAt, pids, role, running) {
  const out = {};
  for (const stretch of STRETCHES) {
    await sleep(startedAt + stretch.from * 1000 - Date.now());
    const group = pids();
    const before = snapshot(group);
    await sleep(startedAt + stretch.to * 1000 - Date.now());
    const after = snapshot(group);
    out[stretch.name] = {
      processes: usage(before, after, stretch.to - stretch.from, role),
      valid: running(),
    };
  }
  return out;
}

// ---- Chromium against browser mode ----

/** A process's command line, its arguments apart by NUL; null once it is gone. */
function cmdlineOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8');
  } catch {
    return null;
  }
}

function chromiumRole(serverPid, pageRenderer) {
  return (pid, name) => {
    if (pid === serverPid) return 'app (browser mode)';
    const cmdline = cmdlineOf(pid);
    if (cmdline === null) return null;
    if (!/chrom/i.test(name) && !/chrom/i.test(cmdline.split('\0')[0])) return null;
    const type = /--type=([a-z-]+)/.exec(cmdline)?.[1];
    if (!type) return 'browser';
    if (type === 'renderer') return pid === pageRenderer ? 'renderer' : 'other (renderer)';
    if (type === 'gpu-process') return 'GPU';
    return `other (${type})`;
  };
}

/**
 * The renderer process that draws `page`: the one that spends the processor while the page's
 * script does. Chromium keeps other renderers beside it (a spare one for the next navigation,
 * the first blank page's), whose work is not the page's.
 */
async function pageRendererOf(page) {
  const renderers = () =>
    snapshot(descendants(process.pid).filter((pid) => cmdlineOf(pid)?.includes('--type=renderer')));
  const before = renderers();
  await page.evaluate(() => {
    for (const until = performance.now() + 300; performance.now() < until;);
  });
  const after = renderers();
  let busiest = null;
  let most = -1;
  for (const [pid, end] of after) {
    const spent = end.ticks - (before.get(pid)?.ticks ?? end.ticks);
    if (spent > most) [busiest, most] = [pid, spent];
  }
  return busiest;
}

// `env` is the server's: the sleeping stand-in for the CPU part, the machine's own for real clips.
async function openChromium(build, { probe = true, env = {} } = {}) {
  const server = await startBrowserMode({ exe: build.exe, env });
  const browser = await launchChromium();
  const page = await browser.context.newPage();
  page.setDefaultTimeout(30 * 60_000);
  if (probe) await page.addInitScript({ path: probeFile });
  await page.goto(server.url);
  return { server, browser, page };
}

// The time (the page's clock) of the first reply of "scan_directory" after `since`, looked for
// every `pollMs`: while the page's CPU is measured, seldom, so the looking costs it nothing.
function scanReply(page, since, pollMs = 1000) {
  return page.evaluate(
    async ({ after, every }) => {
      for (;;) {
        const at = window.__rkBench.replies.scan_directory;
        if (at !== undefined && at > after) return at;
        await new Promise((resolve) => setTimeout(resolve, every));
      }
    },
    { after: since, every: pollMs },
  );
}

async function chromiumCpu(build) {
  const { server, browser, page } = await openChromium(build, { env: { PATH: standInPath } });
  const serverPid = server.pid;
  const pids = () => descendants(process.pid);
  const role = chromiumRole(serverPid, await pageRendererOf(page));
  const flows = {};
  try {
    for (const flow of ['add', 'select']) {
      if (flow === 'add') {
        await page.getByRole('button', { name: '添加文件夹' }).click();
        await page.locator('#folderPath').fill(sleepLibrary);
        await page.locator('#folderName').fill('sleepy');
        // Past the dialog's entrance: only what stays on screen during the scan is measured.
        await sleep(500);
      } else {
        await page.locator('.folder-item .folder-content').first().waitFor();
        await sleep(1000);
      }
      const since = await page.evaluate(() => performance.now());
      if (flow === 'add') await page.getByRole('button', { name: '添加', exact: true }).click();
      else await page.locator('.folder-item .folder-content').first().click();
      const startedAt = Date.now();
      let ended = false;
      const reply = scanReply(page, since).then((at) => {
        ended = true;
        return at;
      });
      flows[flow] = await measureStretches(startedAt, pids, role, () => !ended);
      if (values.shots && !ended) {
        await page.screenshot({ path: path.join(values.shots, `${build.title}-${flow}.png`) });
      }
      flows[flow].scanMs = (await reply) - since;
    }
  } finally {
    await browser.close();
    await server.stop();
  }
  return flows;
}

// ---- The window under Xvfb ----

function windowRole(pid, name) {
  if (name === 'Xvfb') return 'display (Xvfb)';
  if (name === 'window_bench') return 'UI process';
  if (name.startsWith('WebKitWebProc')) return 'web process';
  if (name.startsWith('WebKitNetwork')) return 'network process';
  return null;
}

/**
 * Runs the window bench program with the scan driver; `onStep(step, child)` is called at each of
 * its marks and may return a promise that the run waits for. Resolves with the marks by step.
 */
async function windowRun(benchProgram, folder, select, onStep) {
  const { child, stop } = startWindowBench(
    benchProgram,
    `window.__rkScanOptions = ${JSON.stringify({ folder, select, pollMs: select ? 1000 : 20 })};\n` +
      `${readFileSync(probeFile, 'utf8')}\n${readFileSync(driverFile, 'utf8')}`,
    folder === sleepLibrary ? { PATH: standInPath } : {},
  );
  const marks = {};
  try {
    return await new Promise((resolve, reject) => {
      let buffered = '';
      let pending = Promise.resolve();
      const timer = setTimeout(() => reject(new Error('no end from the window')), 30 * 60_000);
      child.stderr.on('data', (chunk) => {
        buffered += chunk;
        let match;
        const line = /rk-scan (\{.*\})\n/g;
        let consumed = 0;
        while ((match = line.exec(buffered))) {
          consumed = line.lastIndex;
          const mark = { ...JSON.parse(match[1]), at: Date.now() };
          marks[mark.step] = mark;
          if (mark.step === 'error') reject(new Error(`the window's script failed: ${mark.error}`));
          pending = pending.then(() => onStep(mark, child));
          if (mark.step === 'done') {
            clearTimeout(timer);
            pending.then(() => resolve(marks), reject);
          }
        }
        buffered = buffered.slice(consumed);
      });
      child.on('exit', (code) => {
        clearTimeout(timer);
        reject(new Error(`the window ended (${code}) before its last mark`));
      });
    });
  } finally {
    stop();
    // Let the group end before the next run starts its own.
    await sleep(500);
  }
}

async function windowCpu(build) {
  const flows = {};
  const measuring = {};
  const ended = new Set();
  const marks = await windowRun(build.windowBench, sleepLibrary, true, (mark, child) => {
    const flow = mark.step.split('-')[0];
    if (mark.step.endsWith('-end')) ended.add(flow);
    if (mark.step.endsWith('-start')) {
      // Measured alongside: the marks of the scan's end arrive meanwhile.
      measuring[flow] = measureStretches(
        mark.at,
        () => descendants(child.pid),
        windowRole,
        () => !ended.has(flow),
      );
    }
    // Holding "done" back until every flow's figures are in keeps the window open for them.
    if (mark.step === 'done') {
      return Promise.all(
        Object.entries(measuring).map(async ([name, result]) => {
          flows[name] = await result;
        }),
      );
    }
    return undefined;
  });
  for (const flow of Object.keys(flows)) flows[flow].scanMs = marks[`${flow}-end`]?.ms;
  return flows;
}

// ---- The real scan against find | xargs ffprobe ----

function baselineScan() {
  const start = Date.now();
  execFileSync(
    'sh',
    [
      '-c',
      `find "$1" -type f \\( -iname '*.mp4' -o -iname '*.avi' -o -iname '*.mkv' -o -iname '*.mov' \\
         -o -iname '*.wmv' -o -iname '*.flv' -o -iname '*.webm' \\) -print0 |
       xargs -0 -P ${lanes} -n 1 ffprobe -v quiet -print_format json -show_format -show_streams \\
         > /dev/null`,
      'sh',
      realLibrary,
    ],
    { stdio: 'ignore' },
  );
  return Date.now() - start;
}

async function chromiumScan(build) {
  const { server, browser, page } = await openChromium(build);
  try {
    await page.getByRole('button', { name: '添加文件夹' }).click();
    await page.locator('#folderPath').fill(realLibrary);
    await page.locator('#folderName').fill('real');
    // From the click as the page receives it: Playwright's own steps before it (the checks that
    // the button can take a click, the pointer's moves) took some 300 ms.
    const since = await page.evaluate(() => {
      addEventListener('click', () => (window.__rkClickedAt = performance.now()), {
        capture: true,
        once: true,
      });
      return performance.now();
    });
    await page.getByRole('button', { name: '添加', exact: true }).click();
    const reply = await scanReply(page, since, 20);
    return reply - (await page.evaluate(() => window.__rkClickedAt));
  } finally {
    await browser.close();
    await server.stop();
  }
}

async function windowScan(build) {
  const marks = await windowRun(build.windowBench, realLibrary, false, () => undefined);
  return marks['add-end'].ms;
}

// ---- The run ----

const load = () =>
  loadavg()
    .map((v) => v.toFixed(2))
    .join(', ');
const loadBefore = load();
if (values.shots) mkdirSync(values.shots, { recursive: true });
const views = [];
if (!values['no-chromium']) views.push({ view: 'Chromium', cpu: chromiumCpu, scan: chromiumScan });
if (!values['no-window']) views.push({ view: 'window', cpu: windowCpu, scan: windowScan });
const notes = [];
const cpu = [];
for (const { view, cpu: measure } of values['no-cpu'] ? [] : views) {
  for (const build of builds) {
    if (view === 'window' && !existsSync(build.windowBench)) {
      notes.push(`${build.title} window: not measured (no ${build.windowBench})`);
      continue;
    }
    cpu.push({ view, build: build.title, flows: await measure(build) });
  }
}
// The page's share: in Chromium the renderer that draws it, the GPU and the browser processes; in
// the window the web and UI processes, the UI process's scan threads apart.
const PAGE_ROLES = new Set(['renderer', 'GPU', 'browser', 'web process', 'UI process']);
const pct = (v) => `${v.toFixed(1)} %`;
console.log(
  `CPU while a scan runs (stand-in ffprobe sleeping ${probeSeconds} s, ${lanes * 8} videos, ` +
    `${lanes} at a time), in % of one core; page = ${[...PAGE_ROLES].join(' + ')}`,
);
console.log(`load average before: ${loadBefore}`);
for (const { view, build, flows } of cpu) {
  for (const [flow, result] of Object.entries(flows)) {
    const how = flow === 'add' ? 'add dialog open' : 'root selected, loading view';
    console.log(`${view}, ${build}: ${how} (scan ${(result.scanMs / 1000).toFixed(1)} s)`);
    for (const stretch of STRETCHES) {
      const { processes, valid } = result[stretch.name];
      const page = processes.filter((p) => PAGE_ROLES.has(p.role)).reduce((a, p) => a + p.pct, 0);
      const mark = page <= GOAL_CPU ? '+' : '!';
      const label = `${stretch.name} (${stretch.from}-${stretch.to} s)`;
      console.log(
        `  ${label.padEnd(16)} page ${pct(page).padStart(7)} ${mark}` +
          `${valid ? '' : '  (the scan ended before the stretch did: not valid)'}`,
      );
      for (const p of processes) {
        const threads = p.threads
          .filter((t) => t.pct >= 0.5)
          .map((t) => `${t.name} ${t.pct.toFixed(1)}`)
          .join(', ');
        const role = p.count > 1 ? `${p.role} ×${p.count}` : p.role;
        console.log(`    ${role.padEnd(22)}${pct(p.pct).padStart(8)}  ${threads}`);
      }
    }
  }
}
const scans = [];
if (!values['no-real']) {
  const series = [{ title: 'find | xargs ffprobe', run: baselineScan, times: [] }];
  for (const { view, scan } of views) {
    for (const build of builds) {
      if (view === 'window' && !existsSync(build.windowBench)) continue;
      series.push({ title: `${build.title}, ${view}`, run: () => scan(build), times: [] });
    }
  }
  console.log(`load average before the scans of real clips: ${load()}`);
  // Each run starts with another series, so that none always follows the same one; the
  // machine's speed drifts over minutes, so each run's scans are also compared with that run's
  // baseline.
  for (let run = 0; run < runs; run += 1) {
    const order = series.map((_, i) => series[(i + run) % series.length]);
    for (const entry of order) {
      entry.times[run] = await entry.run();
      console.log(`  run ${run + 1}, ${entry.title}: ${(entry.times[run] / 1000).toFixed(1)} s`);
    }
  }
  scans.push(...series);
}
const loadAfter = load();

if (scans.length) {
  const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  const base = median(scans[0].times);
  console.log(
    `scan of ${realVideos} real clips from the page against the baseline, ${runs} runs ` +
      `interleaved (ratio of the medians, then the median of each run's ratio to its own ` +
      `baseline; goal <= ${GOAL_RATIO}x)`,
  );
  for (const entry of scans) {
    const m = median(entry.times);
    const ratio = m / base;
    const perRun = entry.times.map((t, run) => t / scans[0].times[run]);
    const paired = median(perRun);
    const mark = (r) => (entry === scans[0] ? ' ' : r <= GOAL_RATIO ? '+' : '!');
    const all = entry.times.map((t) => (t / 1000).toFixed(1)).join(' ');
    console.log(
      `  ${entry.title.padEnd(24)}${`${(m / 1000).toFixed(2)} s`.padStart(10)}` +
        `${ratio.toFixed(3).padStart(8)}x ${mark(ratio)}${paired.toFixed(3).padStart(8)}x ` +
        `${mark(paired)}  (${all}; ${perRun.map((r) => r.toFixed(3)).join(' ')})`,
    );
  }
}
console.log(`load average after: ${loadAfter}`);
console.log('(+ meets the goal, ! misses it)');
for (const note of notes) console.log(note);
