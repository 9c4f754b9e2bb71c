// SPDX-License-Identifier: MIT
// Runs in the window's page before the page's own scripts (smoke_probe with a script file): once
// the folder of big_folder.sh is shown, scrolls the pane through it half a view at a time in the
// grid and then in the list view, and logs what was drawn on the way as lines "probe big folder
// ...", which big_folder.sh checks. The folder holds clip 000 to clip 299, every third with a
// cover; the page sorts names from Z to A.
(() => {
  const VIDEOS = 300;
  const log = (text) => console.log(`probe big folder ${text}`);
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const name = (i) => `clip ${String(i).padStart(3, '0')}.mp4`;
  const inOrder = Array.from({ length: VIDEOS }, (_, i) => name(VIDEOS - 1 - i));
  const covered = inOrder.filter((_, i) => (VIDEOS - 1 - i) % 3 === 0);

  async function until(what, test, seconds = 60) {
    for (let i = 0; i < seconds * 20; i += 1) {
      if (test()) return;
      await sleep(50);
    }
    throw new Error(`no ${what} within ${seconds} s`);
  }

  const pane = () => document.querySelector('.content-body');
  // The cards drawn: the grid form's title tooltip, the list form's row tooltip.
  const drawn = () =>
    [...document.querySelectorAll('.video-card')].map(
      (card) =>
        card.querySelector('.video-title')?.getAttribute('title') ??
        card.querySelector('.folder-node').getAttribute('title').replace(/^播放 /, ''),
    );
  const inView = () => {
    const box = pane().getBoundingClientRect();
    return [...document.querySelectorAll('.video-card')].some((card) => {
      const r = card.getBoundingClientRect();
      return r.bottom > box.top && r.top < box.bottom;
    });
  };

  async function scrollThrough() {
    pane().scrollTop = 0;
    await frame();
    const seen = [];
    const withCover = new Set();
    let most = 0;
    let blank = 0;
    for (let step = 0; step < 2000; step += 1) {
      await frame();
      await frame();
      const titles = drawn();
      most = Math.max(most, titles.length);
      if (!inView()) blank += 1;
      for (const title of titles) if (!seen.includes(title)) seen.push(title);
      for (const img of document.querySelectorAll('.video-cover [role="region"] > img')) {
        if (img.getAttribute('src').startsWith('data:')) withCover.add(img.alt);
      }
      const p = pane();
      if (p.scrollTop + p.clientHeight >= p.scrollHeight - 1) break;
      p.scrollTop += p.clientHeight / 2;
    }
    return { seen, withCover, most, blank };
  }

  async function run() {
    await until('folder', () =>
      (document.querySelector('.directory-info-content p')?.textContent ?? '').startsWith(
        `包含 ${VIDEOS} 个视频文件`,
      ),
    );
    await until('cover', () =>
      [...document.querySelectorAll('.video-cover [role="region"] > img')].some((img) =>
        img.getAttribute('src').startsWith('data:'),
      ),
    );
    const grid = await scrollThrough();
    log(`grid drawn at most: ${grid.most}`);
    log(`grid views without a card: ${grid.blank}`);
    log(`grid seen in order: ${JSON.stringify(grid.seen) === JSON.stringify(inOrder)}`);
    log(`grid covers shown: ${covered.every((c) => grid.withCover.has(c))}`);

    document.querySelector('.view-btn[title="列表视图"]').click();
    await until('list', () => document.querySelector('.video-card.list-mode') !== null);
    const list = await scrollThrough();
    log(`list drawn at most: ${list.most}`);
    log(`list views without a card: ${list.blank}`);
    log(`list seen in order: ${JSON.stringify(list.seen) === JSON.stringify(inOrder)}`);
    log('done');
  }

  const start = () => run().catch((err) => log(`failed: ${err.message}`));
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
