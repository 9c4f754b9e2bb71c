// SPDX-License-Identifier: MIT
// The window's half of scan-cost.mjs, run in the page after page-probe.js. It scans the folder as
// a user does and marks each step on the console as "rk-scan {...}", with which the benchmark
// times its CPU readings: the add through the dialog ("add-start" when 添加 is pressed,
// "add-end" at the scan's reply), then, with options.select, the same root selected again in the
// sidebar, which scans it behind the main pane's loading view ("select-start", "select-end");
// "done" closes the run. window.__rkScanOptions comes first: { folder, select, pollMs }, the
// last how often the scan's reply is looked for (seldom while the page's CPU is measured).
(() => {
  const options = window.__rkScanOptions;
  const bench = window.__rkBench;
  bench.answerFolderChooser(options.folder);
  const { button, waitFor, press, sleep } = bench;
  const mark = (step, more = {}) => console.log(`rk-scan ${JSON.stringify({ step, ...more })}`);
  // Resolves with the time of the next reply of "scan_directory" after `since`.
  async function scanReply(since) {
    for (;;) {
      const at = bench.replies.scan_directory;
      if (at !== undefined && at > since) return at;
      await sleep(options.pollMs);
    }
  }

  async function run() {
    press(await waitFor(() => button('添加文件夹')));
    press(await waitFor(() => button('选择')));
    await waitFor(() => document.querySelector('#folderPath')?.value);
    // Past the dialog's entrance, so that only what stays on screen during the scan is measured.
    await sleep(500);
    const addStart = performance.now();
    press(await waitFor(() => button('添加')));
    mark('add-start');
    const addEnd = await scanReply(addStart);
    mark('add-end', { ms: addEnd - addStart });
    if (options.select) {
      const root = await waitFor(() => document.querySelector('.folder-item .folder-content'));
      await sleep(1000);
      const selectStart = performance.now();
      press(root);
      mark('select-start');
      const selectEnd = await scanReply(selectStart);
      mark('select-end', { ms: selectEnd - selectStart });
    }
    mark('done');
  }

  const start = () => run().catch((err) => mark('error', { error: String(err) }));
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
