// SPDX-License-Identifier: MIT
// Measures a folder of many videos with covers, in Chromium against browser mode and in the
// window (WebKitGTK under Xvfb, through the window bench program): how long after the scan's
// reply the cards and the covers are drawn on the first add, how long after a reload from the
// cached tree, and the median round trip of a command from the page. In browser mode also the
// same commands over HTTP and a plain GET of a small asset, in the same run, as the baseline the
// command socket is compared with; with --baseline another executable's browser mode too. Prints
// the figures against the goals; it asserts nothing.
//
//   node bench/cover-load.mjs [--videos 500] [--rounds 200] [--baseline EXE]
//                             [--window-bench PATH | --no-window]
//
// RK_EXE names the executable; the window bench program is looked for beside it.
import { existsSync, readFileSync, rmSync } from 'node:fs';
import { loadavg } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import {
  copyInto,
  launchChromium,
  makeImage,
  makeTempDir,
  makeVideo,
  resolveExecutable,
  startBrowserMode,
} from '../e2e/support/harness.mjs';
import { runWindow } from './window-run.mjs';

const { values } = parseArgs({
  options: {
    videos: { type: 'string', default: '500' },
    rounds: { type: 'string', default: '200' },
    baseline: { type: 'string' },
    'window-bench': { type: 'string' },
    'no-window': { type: 'boolean', default: false },
  },
});
const videoCount = Number(values.videos);
const rounds = Number(values.rounds);
const here = path.dirname(fileURLToPath(import.meta.url));
const probeFile = path.join(here, 'page-probe.js');
const driverFile = path.join(here, 'window-driver.js');
const exe = resolveExecutable();
const windowBench = values['window-bench'] ?? path.join(path.dirname(exe), 'window_bench');
const GOALS = { trip: 1, cardsAfterReply: 1000, reloadCovers: 2000 };

const workDir = makeTempDir('rk-bench-');
const library = path.join(workDir, 'library');
const seedVideo = path.join(workDir, 'seed.mp4');
const seedCover = path.join(workDir, 'seed.jpg');
makeVideo(seedVideo);
makeImage(seedCover, 'teal', '320x180');
for (let i = 0; i < videoCount; i += 1) {
  const stem = `clip-${String(i).padStart(4, '0')}`;
  copyInto(seedVideo, path.join(library, `${stem}.mp4`));
  copyInto(seedCover, path.join(library, `${stem}.jpg`));
}
const probeCover = path.join(library, 'clip-0000.jpg');
const COMMANDS = [
  ['get_root_folders', {}],
  ['check_file_exists', { path: probeCover }],
  ['find_cover_for_video', { videoPath: probeCover.replace(/jpg$/, 'mp4') }],
  ['read_image_as_base64', { imagePath: probeCover }],
];

/** Chromium against `reelkeeper --browser`: the page's own transport, as a user meets it. */
async function browserRun(executable) {
  const server = await startBrowserMode({ exe: executable });
  const browser = await launchChromium();
  try {
    const page = await browser.context.newPage();
    page.setDefaultTimeout(30 * 60_000);
    // Nothing is intercepted: a route would take every request through this process. Browser
    // mode has no folder chooser, so the path is typed.
    await page.addInitScript({ path: probeFile });
    await page.goto(server.url);
    await page.getByRole('button', { name: '添加文件夹' }).click();
    await page.locator('#folderPath').fill(library);
    await page.locator('#folderName').fill('library');
    const start = await page.evaluate(() => performance.now());
    await page.getByRole('button', { name: '添加', exact: true }).click();
    const cards = await page.evaluate((n) => window.__rkBench.cardsShown(n), videoCount);
    const reply = await page.evaluate(() => window.__rkBench.replies.scan_directory);
    const covers = await page.evaluate((n) => window.__rkBench.coversShown(n), videoCount);
    // Input first: the decorations move while the page is used.
    await page.mouse.move(400, 300);
    await page.mouse.move(420, 310);
    const frameGap = await page.evaluate(() => window.__rkBench.frameGap(10));

    // Each command with the decorations moving (input just before it), then at rest.
    const trips = {};
    const http = {};
    let transport = 'socket';
    for (const [index, [name, args]] of COMMANDS.entries()) {
      await page.mouse.move(400 + index * 10, 300);
      const measured = await page.evaluate(
        async ({ command, commandArgs, n }) => {
          const bench = window.__rkBench;
          const overSocket = (await bench.socketCall(command, commandArgs)) !== false;
          const http = await bench.roundTrip(() => bench.httpCall(command, commandArgs), n);
          const own = overSocket
            ? await bench.roundTrip(() => bench.socketCall(command, commandArgs), n)
            : http;
          return { overSocket, own, http };
        },
        { command: name, commandArgs: args, n: rounds },
      );
      if (!measured.overSocket) transport = 'HTTP';
      trips[name] = measured.own;
      http[name] = measured.http;
    }
    const asset = await page.evaluate(
      (n) => window.__rkBench.roundTrip(window.__rkBench.assetGet, n),
      rounds,
    );
    const restTrips = await page.evaluate(
      async ({ commands, n, overSocket }) => {
        const bench = window.__rkBench;
        await bench.untilAtRest();
        const out = {};
        for (const [command, args] of commands) {
          out[command] = await bench.roundTrip(
            () => (overSocket ? bench.socketCall(command, args) : bench.httpCall(command, args)),
            n,
          );
        }
        return out;
      },
      { commands: COMMANDS, n: rounds, overSocket: transport === 'socket' },
    );

    const reloadAt = Date.now();
    await page.reload({ waitUntil: 'commit' });
    const reloaded = await page.evaluate(
      async ({ n, at }) => {
        const since = (t) => performance.timeOrigin + t - at;
        const cardsAt = since(await window.__rkBench.cardsShown(n));
        const coversAt = since(await window.__rkBench.coversShown(n));
        return { cardsAt, coversAt };
      },
      { n: videoCount, at: reloadAt },
    );
    return {
      scan: reply - start,
      cardsAfterReply: cards - reply,
      coversAfterReply: covers - reply,
      frameGap,
      reloadCards: reloaded.cardsAt,
      reloadCovers: reloaded.coversAt,
      trips,
      restTrips,
      http,
      asset,
      transport,
    };
  } finally {
    await browser.close();
    await server.stop();
  }
}

/** The window under Xvfb, driven by a script in the page; its report is one console line. */
function windowRun(benchProgram) {
  return runWindow(
    benchProgram,
    `window.__rkBenchOptions = ${JSON.stringify({ videos: videoCount, rounds, folder: library, commands: COMMANDS })};\n` +
      `${readFileSync(probeFile, 'utf8')}\n${readFileSync(driverFile, 'utf8')}`,
  );
}

const load = () =>
  loadavg()
    .map((v) => v.toFixed(2))
    .join(', ');
const loadBefore = load();
const baseWindowBench = values.baseline && path.join(path.dirname(values.baseline), 'window_bench');
const runs = [{ title: 'browser', run: () => browserRun(exe) }];
if (values.baseline) runs.push({ title: 'browser base', run: () => browserRun(values.baseline) });
const notes = [];
if (values['no-window']) {
  notes.push('window: not measured (--no-window)');
} else {
  for (const [title, bench] of [
    ['window', windowBench],
    ...(baseWindowBench ? [['window base', baseWindowBench]] : []),
  ]) {
    if (existsSync(bench)) runs.push({ title, run: () => windowRun(bench) });
    else notes.push(`${title}: not measured (no ${bench})`);
  }
}
for (const entry of runs) entry.result = await entry.run();
const loadAfter = load();
rmSync(workDir, { recursive: true, force: true });

const ms = (v) => (v === undefined ? '-' : `${v.toFixed(2)} ms`);
const s = (v) => (v === undefined ? '-' : `${(v / 1000).toFixed(2)} s`);
const width = 14;
// One row: the figure of each run, and for a row with a goal whether each run met it.
const row = (label, format, pick, goal) => {
  const cells = runs.map(({ result }) => {
    const value = pick(result);
    const mark = goal === undefined || value === undefined ? ' ' : value <= goal ? '+' : '!';
    return `${format(value)} ${mark}`.padStart(width);
  });
  const goalText = goal === undefined ? '' : `  <= ${format(goal)}`;
  console.log(`${label.padEnd(52)}${cells.join('')}${goalText}`.trimEnd());
};
console.log(`videos with covers: ${videoCount}; ${rounds} calls per round trip`);
console.log(`load average before: ${loadBefore}; after: ${loadAfter}`);
console.log(
  `${''.padEnd(52)}${runs.map(({ title }) => `${title}  `.padStart(width)).join('')}  goal`,
);
for (const [name] of COMMANDS) {
  row(`round trip ${name}, decorations moving`, ms, (r) => r.trips[name], GOALS.trip);
}
for (const [name] of COMMANDS) {
  row(`round trip ${name}, at rest`, ms, (r) => r.restTrips[name], GOALS.trip);
}
row('first add: scan (add pressed to its reply)', s, (r) => r.scan);
row('first add: cards drawn after the reply', s, (r) => r.cardsAfterReply, GOALS.cardsAfterReply);
row('first add: all covers after the reply', s, (r) => r.coversAfterReply);
row('frame interval while decorations move', ms, (r) => r.frameGap);
row('reload: cards drawn', s, (r) => r.reloadCards);
row('reload: all covers shown', s, (r) => r.reloadCovers, GOALS.reloadCovers);
console.log(
  "(+ meets the goal, ! misses it; base: the baseline's build, measured in the same run)",
);
for (const { title, result } of runs) {
  if (result.transport) console.log(`${title}: the page's commands went over ${result.transport}`);
}
const ours = runs[0].result;
console.log('in the same run, from the page in Chromium (browser mode), median per call:');
console.log(`  GET of a small asset ${ms(ours.asset)}`);
for (const [name] of COMMANDS) {
  const ratio = (ours.http[name] / ours.trips[name]).toFixed(1);
  console.log(`  ${name} over HTTP ${ms(ours.http[name])} (${ratio}x the page's transport)`);
}
for (const note of notes) console.log(note);
