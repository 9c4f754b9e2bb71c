// SPDX-License-Identifier: MIT
// One folder of many videos, half with same-stem covers and long Latin and Chinese names, in
// Chromium against browser mode and in the window (WebKitGTK under Xvfb): covers and cards after
// the scan's reply, the longest task meanwhile, the bridge at rest, each search keystroke and
// the sort switch to the painted result, scrolling through the whole folder, renderer memory and
// document nodes, and memory over five rounds of search, sort and scroll. A stand-in ffprobe on
// the server's PATH answers the scan, so that it does not wait for thousands of probes. Prints
// each figure against its goal and the smallest size's; it asserts nothing.
//
//   node bench/big-folder.mjs [--videos 500,3000,10000] [--rounds 100] [--use-rounds 5]
//                             [--scroll-seconds 120] [--scroll-views 1] [--rest-seconds 10]
//                             [--window-bench PATH | --no-window] [--no-browser]
//
// RK_EXE names the executable; the window bench program is looked for beside it.
import {
  chmodSync,
  existsSync,
  mkdirSync,
  readFileSync,
  readdirSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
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
import { collectGarbage, inspectorEnv } from './window-inspector.mjs';
import { runWindow } from './window-run.mjs';

const { values } = parseArgs({
  options: {
    videos: { type: 'string', default: '500,3000,10000' },
    rounds: { type: 'string', default: '100' },
    'use-rounds': { type: 'string', default: '5' },
    'scroll-seconds': { type: 'string', default: '120' },
    'scroll-views': { type: 'string', default: '1' },
    'rest-seconds': { type: 'string', default: '10' },
    'window-bench': { type: 'string' },
    'no-window': { type: 'boolean', default: false },
    'no-browser': { type: 'boolean', default: false },
  },
});
// The scanner takes at most this many entries from one directory, and the root folder holds the
// volume identity file besides its videos: a bigger folder would be cut short. A size is capped
// to the videos that fit (10 000 gives 9 999), and videos get covers only while the folder
// stays within the bound, so the biggest folder has none.
const MAX_ENTRIES = 10_000;
const sizes = values.videos.split(',').map((n) => Math.min(Number(n), MAX_ENTRIES - 1));
const rounds = Number(values.rounds);
const scrollViews = Number(values['scroll-views']);
const pace = scrollViews === 1 ? 'a view' : `${scrollViews} views`;
const here = path.dirname(fileURLToPath(import.meta.url));
const pageScripts = ['page-probe.js', 'big-folder.js']
  .map((name) => readFileSync(path.join(here, name), 'utf8'))
  .join('\n');
const exe = resolveExecutable();
const windowBench = values['window-bench'] ?? path.join(path.dirname(exe), 'window_bench');
// Typed one letter at a time, each followed by clearing the field: Latin letters, then pinyin
// initials of 旅行 and 视频.
const KEYS = ['video', 'lxsp'];

const workDir = makeTempDir('rk-bench-big-');
const stubDir = path.join(workDir, 'bin');
const stubReport = JSON.stringify({
  streams: [{ codec_type: 'video', codec_name: 'mpeg4', width: 160, height: 120 }],
  format: { format_name: 'mov,mp4,m4a,3gp,3g2,mj2', duration: '1.000000' },
});
mkdirSync(stubDir);
writeFileSync(path.join(stubDir, 'report.json'), stubReport);
writeFileSync(
  path.join(stubDir, 'ffprobe'),
  `#!/bin/sh\nexec cat '${path.join(stubDir, 'report.json')}'\n`,
);
chmodSync(path.join(stubDir, 'ffprobe'), 0o755);
const serverEnv = { PATH: `${stubDir}:${process.env.PATH}` };

const seedVideo = path.join(workDir, 'seed.mp4');
const seedCover = path.join(workDir, 'seed.jpg');
makeVideo(seedVideo);
makeImage(seedCover, 'teal', '320x180');
// Four kinds of long name in turn. Each kind's second four in eight have a cover, so that
// covered and bare videos alternate wherever the page's sort puts a kind.
const NAMES = [
  (i) => `Very long vacation video of the summer trip to the mountains, part ${i}`,
  (i) => `夏天去山里旅行的很长很长的视频，第${i}集，风景与朋友们的欢声笑语`,
  (i) => `Evening drive along the coast with friends and music recording ${i}`,
  (i) => `山间徒步 mountain hike recording number ${i} 晨雾中的小路`,
];
const hasCover = (i) => Math.floor(i / 4) % 2 === 0;
function makeLibrary(count) {
  const library = path.join(workDir, `library-${count}`);
  const coveredNames = [];
  for (let i = 0; i < count; i += 1) {
    const stem = NAMES[i % NAMES.length](i);
    copyInto(seedVideo, path.join(library, `${stem}.mp4`));
    if (hasCover(i) && count + coveredNames.length + 1 < MAX_ENTRIES) {
      copyInto(seedCover, path.join(library, `${stem}.jpg`));
      coveredNames.push(`${stem}.mp4`);
    }
  }
  // The first video (which has a cover where any has) and an image as big as every cover.
  const commands = [
    ['get_root_folders', {}],
    ['find_cover_for_video', { videoPath: path.join(library, `${NAMES[0](0)}.mp4`) }],
    ['read_image_as_base64', { imagePath: seedCover }],
  ];
  return { library, commands, coveredNames };
}

// Process ids under `root` (itself included), from /proc.
function descendants(root) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // Gone meanwhile.
    }
  }
  const out = [];
  const queue = [root];
  while (queue.length > 0) {
    const pid = queue.pop();
    out.push(pid);
    queue.push(...(children.get(pid) ?? []));
  }
  return out;
}
const procText = (pid, file) => {
  try {
    return readFileSync(`/proc/${pid}/${file}`, 'utf8');
  } catch {
    return '';
  }
};
const rssMb = (pid) => Number(/VmRSS:\s+(\d+)/.exec(procText(pid, 'status'))?.[1] ?? 0) / 1024;
// The largest resident process under `root` that `test` picks (the page's renderer, the web
// process), in MB.
function largestRss(root, test) {
  const picked = descendants(root).filter(test);
  return Math.max(0, ...picked.map(rssMb));
}
const isRenderer = (pid) => procText(pid, 'cmdline').includes('--type=renderer');
// The kernel keeps 15 bytes of a process's name: WebKitWebProces.
const isWebProcess = (pid) => procText(pid, 'comm').startsWith('WebKitWebProc');

async function browserRun(count, setup) {
  const savedPath = process.env.PATH;
  process.env.PATH = serverEnv.PATH;
  const server = await startBrowserMode({ exe }).finally(() => {
    process.env.PATH = savedPath;
  });
  const browser = await launchChromium();
  const memory = {};
  try {
    const page = await browser.context.newPage();
    page.setDefaultTimeout(30 * 60_000);
    // Memory is what the page keeps: read after a full collection, not before garbage the
    // collector has yet to take.
    const devtools = await browser.context.newCDPSession(page);
    await page.exposeFunction('__rkBenchMark', async (name) => {
      await devtools.send('HeapProfiler.collectGarbage');
      memory[name] = largestRss(process.pid, isRenderer);
    });
    await page.addInitScript({
      content: `window.__rkBenchOptions = ${JSON.stringify(setup)};\n${pageScripts}`,
    });
    await page.goto(server.url);
    const report = await page.evaluate(() => window.__rkBigFolder());
    return { ...report, memory };
  } finally {
    await browser.close();
    await server.stop();
  }
}

async function windowRun(count, setup) {
  const memory = {};
  const script = `window.__rkBenchOptions = ${JSON.stringify(setup)};\n${pageScripts}`;
  const inspector = await inspectorEnv();
  const report = await runWindow(windowBench, script, {
    env: { ...serverEnv, ...inspector.env },
    onLine(line, root) {
      const match = /rk-bench-mark (\w+)/.exec(line);
      // The page rests after each mark (--rest-seconds): its engine collects all garbage, as
      // Chromium's does before its figure, and gives the memory back; read at the rest's end.
      if (match) {
        const collected = collectGarbage(inspector.address).catch((err) => {
          console.error(`window: no collection at ${match[1]}: ${err.message}`);
        });
        setTimeout(
          () => {
            void collected.then(() => {
              memory[match[1]] = largestRss(root, isWebProcess);
            });
          },
          setup.restSeconds * 1000 - 500,
        );
      }
    },
  });
  return { ...report, memory };
}

const uptime = () => {
  const [one, five, fifteen] = loadavg().map((v) => v.toFixed(2));
  return `load average ${one}, ${five}, ${fifteen}`;
};
const views = [];
if (!values['no-browser']) views.push({ title: 'Chromium', run: browserRun });
const notes = [];
if (values['no-window']) notes.push('window: not measured (--no-window)');
else if (!existsSync(windowBench)) notes.push(`window: not measured (no ${windowBench})`);
else views.push({ title: 'window', run: windowRun });

const results = [];

// The figures of one run, each with its goal (undefined: none) and its unit.
function figures({ count, report }) {
  const first = report.rounds[0];
  const keys = report.rounds.flatMap((r) => r.keys);
  const typed = keys.filter((k) => !k.clear).map((k) => k.ms);
  const cleared = keys.filter((k) => k.clear).map((k) => k.ms);
  const sorts = report.rounds.flatMap((r) => r.sorts.map((s) => s.ms));

  const m = report.memory;
  const perVideo = report.coversAfterReply / count;
  return [
    ['covers shown after the reply', report.coversAfterReply / 1000, 's', (count * 4) / 1000],
    ['  per video', perVideo, 'ms', 4],
    ...Object.entries(report.restTrips).map(([name, v]) => [
      `round trip ${name}, rest`,
      v,
      'ms',
      1,
    ]),
    ['cards drawn after the reply', report.cardsAfterReply, 'ms', 1000],
    ['  longest task meanwhile (Chromium)', report.longestTask, 'ms', 200],
    ['  longest frame gap meanwhile', report.longestFrameGap, 'ms'],
    ['search keystroke, worst of 5 rounds', Math.max(...typed), 'ms', 100],
    ['search keystroke, median', median(typed), 'ms', 100],
    ['search keystroke, first "v", round 1', first.keys[0].ms, 'ms', 100],
    ['clearing the field, worst', Math.max(...cleared), 'ms', 200],
    ['sort switch, worst', Math.max(...sorts), 'ms', 200],
    [`scroll ${pace} per frame: gaps > 50 ms`, first.scroll.over50, '', 3],
    [`scroll ${pace} per frame: worst gap`, first.scroll.worst, 'ms'],
    ['scroll: frames of the first pass', first.scroll.frames, ''],
    ['  the pass reached the end (1 yes, 0 no)', Number(first.scroll.complete), ''],
    ['  cards the pass never saw drawn', count - first.scroll.seen, '', 0],
    ['  covers the pass never saw shown', report.covered - first.scroll.covered, '', 0],
    ['renderer memory, cards shown', m.shown, 'MB'],
    ['renderer memory after round 1', m.round1, 'MB'],
    ['renderer memory growth after round 1', m[`round${report.rounds.length}`] - m.round1, 'MB'],
    ...report.rounds.slice(1).map((_, i) => [`  after round ${i + 2}`, m[`round${i + 2}`], 'MB']),
    ['script heap, cards shown (Chromium)', report.heap?.shown, 'MB'],
    ['script heap after round 1 (Chromium)', report.heap?.round1, 'MB'],
    [
      'script heap growth after round 1 (Chromium)',
      report.heap?.[`round${report.rounds.length}`] - report.heap?.round1,
      'MB',
    ],
    ["covers' data URLs (all the folder's)", report.coverBytes / 1e6, 'MB'],
    ['document nodes', report.nodes, ''],
    ['scan (add pressed to its reply)', report.scan / 1000, 's'],
  ];
}
function median(list) {
  return [...list].sort((a, b) => a - b)[list.length >> 1];
}
const format = (value, unit) => {
  if (value === undefined || Number.isNaN(value)) return '-';
  const digits = unit === 'ms' && value < 10 ? 2 : unit === '' ? 0 : unit === 's' ? 2 : 1;
  return `${value.toFixed(digits)}${unit ? ` ${unit}` : ''}`;
};

// The tables of every size measured so far: a long unattended run shows what it has at each
// size.
function printTables() {
  for (const view of views) {
    const runs = results.filter((r) => r.view === view.title);
    if (runs.length === 0) continue;
    const table = runs.map(figures);
    const width = 16;
    console.log(
      `\n${view.title}: ${runs.map((r) => r.count).join(' / ')} videos (+ meets the goal)`,
    );
    console.log(
      `${''.padEnd(42)}${runs.map((r) => `${r.count}`.padStart(width)).join('')}  goal` +
        `  (x ${runs[0].count})`,
    );
    table[0].forEach(([label, , unit], i) => {
      const cells = table.map((rows, k) => {
        const [, value, , goalOf] = rows[i];
        const goal = typeof goalOf === 'number' ? goalOf : undefined;
        const mark = goal === undefined || value === undefined ? ' ' : value <= goal ? '+' : '!';
        return `${format(value, unit)} ${mark}`.padStart(width);
      });
      // The goal of the largest size (the covers' goal grows with the folder).
      const goal = table[table.length - 1][i][3];
      const ratio = table[0][i][1] ? table[table.length - 1][i][1] / table[0][i][1] : undefined;
      const ratioText = ratio === undefined || Number.isNaN(ratio) ? '' : `  ${ratio.toFixed(1)}x`;
      const goalText = goal === undefined ? '' : `<= ${format(goal, unit)}`;
      console.log(`${label.padEnd(42)}${cells.join('')}  ${goalText}${ratioText}`.trimEnd());
    });
    for (const r of runs) console.log(`  ${r.count}: ${r.load}`);
  }
}

for (const count of sizes) {
  const { library, commands, coveredNames } = makeLibrary(count);
  const setup = {
    videos: count,
    coveredNames,
    rounds,
    useRounds: Number(values['use-rounds']),
    scrollSeconds: Number(values['scroll-seconds']),
    scrollViews,
    restSeconds: Number(values['rest-seconds']),
    folder: library,
    commands,
    keys: KEYS,
  };
  for (const view of views) {
    const before = uptime();
    const report = await view.run(count, setup);
    results.push({ count, view: view.title, report, load: `${before}; after: ${uptime()}` });
    console.error(`measured ${view.title} with ${count} videos (${before})`);
  }
  rmSync(library, { recursive: true, force: true });
  printTables();
}
rmSync(workDir, { recursive: true, force: true });
for (const note of notes) console.log(note);
