// SPDX-License-Identifier: MIT
// The window's half of cover-load.mjs, run in the page after page-probe.js: adds the folder
// through the dialog, waits for the cards and the covers, times the bridge, reloads, waits again
// and writes one line "rk-bench {...}" to the console. window.__rkBenchOptions comes first:
// { videos, rounds, folder, commands: [[name, args]...] }.
(() => {
  const options = window.__rkBenchOptions;
  const bench = window.__rkBench;
  // The folder chooser is answered before the scan, outside of what is timed.
  bench.answerFolderChooser(options.folder);
  const { button, waitFor, press } = bench;
  const report = (value) => console.log(`rk-bench ${JSON.stringify(value)}`);

  async function firstStart() {
    press(await waitFor(() => button('添加文件夹')));
    press(await waitFor(() => button('选择')));
    await waitFor(() => document.querySelector('#folderPath')?.value);
    const start = performance.now();
    press(await waitFor(() => button('添加')));
    const cards = await bench.cardsShown(options.videos);
    const reply = bench.replies.scan_directory;
    const covers = await bench.coversShown(options.videos);
    // Input first: the decorations move while the page is used.
    window.dispatchEvent(new PointerEvent('pointermove', { bubbles: true }));
    const frameGap = await bench.frameGap(10);
    // Each command with the decorations moving (input just before it), then at rest.
    const trips = {};
    for (const [name, args] of options.commands) {
      window.dispatchEvent(new PointerEvent('pointermove', { bubbles: true }));
      trips[name] = await bench.roundTrip(() => bench.windowCall(name, args), options.rounds);
    }
    await bench.untilAtRest();
    const restTrips = {};
    for (const [name, args] of options.commands) {
      restTrips[name] = await bench.roundTrip(() => bench.windowCall(name, args), options.rounds);
    }
    sessionStorage.setItem(
      'rk-bench-first',
      JSON.stringify({
        scan: reply - start,
        cardsAfterReply: cards - reply,
        coversAfterReply: covers - reply,
        frameGap,
        trips,
        restTrips,
      }),
    );
    sessionStorage.setItem('rk-bench-reload-at', String(Date.now()));
    location.reload();
  }

  async function afterReload() {
    const reloadAt = Number(sessionStorage.getItem('rk-bench-reload-at'));
    const since = (at) => performance.timeOrigin + at - reloadAt;
    const cards = since(await bench.cardsShown(options.videos));
    const covers = since(await bench.coversShown(options.videos));
    report({
      ...JSON.parse(sessionStorage.getItem('rk-bench-first')),
      reloadCards: cards,
      reloadCovers: covers,
    });
  }

  const run = () =>
    (sessionStorage.getItem('rk-bench-reload-at') ? afterReload() : firstStart()).catch((err) =>
      report({ error: String(err) }),
    );
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', run);
  else run();
})();
