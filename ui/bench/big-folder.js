// SPDX-License-Identifier: MIT
// The page's half of big-folder.mjs, run in the page after page-probe.js, the same in Chromium
// and in the window: adds one folder through the dialog and measures the covers, the cards, the
// bridge at rest, search, sort and scrolling over five rounds. window.__rkBenchOptions comes
// first: { videos, coveredNames, rounds, useRounds, scrollSeconds, scrollViews, folder,
// commands: [[name, args]...], keys: [text] }.
// In the window it runs by itself and writes one console line "rk-bench {...}"; in Chromium
// the benchmark calls window.__rkBigFolder(). Memory is read outside the page at each mark: by
// window.__rkBenchMark(name) where the benchmark offers it (after a full collection), else from a
// console line "rk-bench-mark NAME" followed by a rest of options.restSeconds.
(() => {
  const options = window.__rkBenchOptions;
  const bench = window.__rkBench;
  const inWindow = Boolean(window.webkit?.messageHandlers?.reelkeeper);
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const frame = () =>
    new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now())));
  // The frame's callbacks run before it is painted; a task queued from them runs after it.
  const painted = () =>
    new Promise((resolve) =>
      requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0)),
    );

  if (inWindow) {
    // The native folder chooser, which a benchmark cannot click, answers with the folder.
    const handler = window.webkit.messageHandlers.reelkeeper;
    const post = handler.postMessage;
    handler.postMessage = (message) =>
      JSON.parse(message).command === 'plugin:dialog|open'
        ? Promise.resolve(JSON.stringify(options.folder))
        : post.call(handler, message);
  }
  const { button, waitFor, press } = bench;
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  // A change of the field as typing makes it: the value, then the input event React listens to.
  const type = (input, text) => {
    setValue.call(input, text);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  };
  const key = (element, name) =>
    element.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true }));

  // The script heap at each mark, where the engine tells it (Chromium, in steps).
  const heap = {};
  async function mark(name) {
    if (performance.memory) heap[name] = performance.memory.usedJSHeapSize / 1e6;
    if (window.__rkBenchMark) return window.__rkBenchMark(name);
    console.log(`rk-bench-mark ${name}`);
    await sleep(options.restSeconds * 1000);
    return undefined;
  }

  // Every gap between animation frames from now until stop(), with the time it ended.
  function frameRecorder() {
    const gaps = [];
    let running = true;
    let last = performance.now();
    const tick = (now) => {
      gaps.push([now, now - last]);
      last = now;
      if (running) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    return {
      stop() {
        running = false;
        return gaps;
      },
    };
  }
  // Long tasks where the engine reports them (Chromium); WebKit has no such entries.
  const longTasks = [];
  const hasLongTasks = PerformanceObserver.supportedEntryTypes?.includes('longtask') ?? false;
  if (hasLongTasks) {
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) longTasks.push([entry.startTime, entry.duration]);
    }).observe({ type: 'longtask', buffered: true });
  }
  const longestTask = (from, to) =>
    Math.max(0, ...longTasks.filter(([at]) => at >= from && at <= to).map(([, d]) => d));

  const coverImages = () =>
    document.querySelectorAll('.video-cover [role="region"] > img[src^="data:"]');
  // The page sets a directory's covers all at once: they are shown once every drawn card of a
  // covered video has its cover loaded (the folder's naming puts some in every view). A folder
  // without covers shows no change: its covers are known at the frame after the last video's
  // lookup has been answered.
  const coveredNames = new Set(options.coveredNames);
  async function coversShown() {
    if (coveredNames.size === 0) {
      while ((bench.replyCounts.find_cover_for_video ?? 0) < options.videos) await sleep(20);
      return frame();
    }
    for (;;) {
      const wanted = [...document.querySelectorAll('.video-cover [role="region"] > img')].filter(
        (img) => coveredNames.has(img.alt),
      );
      const shown = wanted.filter((img) => img.src.startsWith('data:') && img.complete);
      if (wanted.length > 0 && shown.length === wanted.length) return frame();
      await sleep(20);
    }
  }

  // Time from a change to the first frame painted after it, with the cards shown then.
  async function timed(change) {
    const start = performance.now();
    await change();
    const end = await painted();
    return { ms: end - start, cards: document.querySelectorAll('.video-card').length };
  }

  async function sortBy(label) {
    const trigger = document.querySelector('.sort-container button');
    trigger.focus();
    key(trigger, 'Enter');
    const option = await waitFor(() =>
      [...document.querySelectorAll('[role="option"]')].find((o) => o.textContent.trim() === label),
    );
    await frame();
    const result = await timed(() => key(option, 'Enter'));
    await waitFor(() => document.querySelector('[role="option"]') === null);
    return result;
  }

  // The pane scrolled by `views` whole views per frame from the top to the end, then back to the
  // top; a pass that takes longer than scrollSeconds stops there. The grid draws only the cards
  // near the view: the pass notes every card it saw drawn, and those drawn with their cover.
  async function scrollThrough(views) {
    const pane = document.querySelector('.content-body');
    pane.scrollTop = 0;
    await frame();
    const gaps = [];
    const seen = new Set();
    const covered = new Set();
    const note = () => {
      for (const title of document.querySelectorAll('.video-card .video-title')) {
        seen.add(title.getAttribute('title'));
      }
      for (const img of coverImages()) covered.add(img.getAttribute('alt'));
    };
    let last = await frame();
    note();
    const until = performance.now() + options.scrollSeconds * 1000;
    let complete = true;
    while (pane.scrollTop + pane.clientHeight < pane.scrollHeight - 1) {
      if (performance.now() > until) {
        complete = false;
        break;
      }
      pane.scrollTop += pane.clientHeight * views;
      const now = await frame();
      gaps.push(now - last);
      last = now;
      note();
    }
    pane.scrollTop = 0;
    await painted();
    return {
      complete,
      frames: gaps.length,
      over50: gaps.filter((g) => g > 50).length,
      worst: Math.max(0, ...gaps),
      seen: seen.size,
      covered: covered.size,
    };
  }

  async function round(scrollViews) {
    const input = document.querySelector('.search-input');
    const keys = [];
    for (const word of options.keys) {
      for (let n = 1; n <= word.length; n += 1) {
        keys.push({
          text: word.slice(0, n),
          ...(await timed(() => type(input, word.slice(0, n)))),
        });
      }
      keys.push({ text: '', clear: true, ...(await timed(() => type(input, ''))) });
      await sleep(100);
    }
    const sorts = [await sortBy('按修改时间排序'), await sortBy('按名称排序')];
    const scroll = await scrollThrough(scrollViews);
    return { keys, sorts, scroll };
  }

  async function run() {
    press(await waitFor(() => button('添加文件夹')));
    if (inWindow) {
      press(await waitFor(() => button('选择')));
      await waitFor(() => document.querySelector('#folderPath')?.value);
    } else {
      type(await waitFor(() => document.querySelector('#folderPath')), options.folder);
    }
    type(document.querySelector('#folderName'), 'library');
    await frame();
    const frames = frameRecorder();
    const start = performance.now();
    press(await waitFor(() => button('添加')));
    const cards = await bench.cardsShown(options.videos);
    const gaps = frames.stop();
    const reply = bench.replies.scan_directory;
    const during = gaps.filter(([end, gap]) => end > reply && end - gap < cards);
    const covers = await coversShown();
    // What the covers of the drawn cards take as data URLs, per cover: the covers of the whole
    // folder are held, each as big as these (one image copied).
    const drawnCovers = [...coverImages()];
    const coverBytes =
      (drawnCovers.reduce((sum, img) => sum + img.getAttribute('src').length, 0) /
        Math.max(1, drawnCovers.length)) *
      coveredNames.size;
    await bench.untilAtRest();
    const nodes = document.getElementsByTagName('*').length;
    const restTrips = {};
    for (const [name, args] of options.commands) {
      restTrips[name] = await bench.roundTrip(
        () => (inWindow ? bench.windowCall(name, args) : bench.socketCall(name, args)),
        options.rounds,
      );
    }
    await mark('shown');
    const rounds = [];
    // The first round scrolls scrollViews views per frame (one by default), the later ones four,
    // still through the whole folder: their figure is the memory.
    for (let r = 0; r < options.useRounds; r += 1) {
      rounds.push(await round(r === 0 ? options.scrollViews : 4));
      await sleep(1000);
      await mark(`round${r + 1}`);
    }
    return {
      scan: reply - start,
      cardsAfterReply: cards - reply,
      longestTask: hasLongTasks ? longestTask(reply, cards) : undefined,
      longestFrameGap: Math.max(0, ...during.map(([, gap]) => gap)),
      coversAfterReply: covers - reply,
      coverBytes,
      covered: coveredNames.size,
      heap,
      nodes,
      restTrips,
      rounds,
    };
  }

  window.__rkBigFolder = run;
  // The steps one by one, for a trace of a single one.
  window.__rkBigFolderSteps = { sortBy, scrollThrough, timed, type, coversShown };
  if (inWindow) {
    const start = () =>
      run().then(
        (report) => console.log(`rk-bench ${JSON.stringify(report)}`),
        (err) => console.log(`rk-bench ${JSON.stringify({ error: String(err) })}`),
      );
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
    else start();
  }
})();
