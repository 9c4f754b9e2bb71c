// SPDX-License-Identifier: MIT
// Runs in the page before the page's own scripts (cover-load.mjs adds it in Chromium and gives it
// to the window bench program): notes when the reply of each command arrives, whichever
// transport carries it, and offers what the benchmark measures from inside the page. Plain
// browser script: it is not part of the page's bundle.
(() => {
  /** Command name → performance.now() when its latest reply arrived, and how many came. */
  const replies = {};
  const replyCounts = {};
  const noteReply = (command) => {
    replies[command] = performance.now();
    replyCounts[command] = (replyCounts[command] ?? 0) + 1;
  };

  // Browser mode's command socket.
  const NativeSocket = window.WebSocket;
  if (NativeSocket) {
    window.WebSocket = class extends NativeSocket {
      constructor(...args) {
        super(...args);
        this.sentCommands = new Map();
        // Registered before the page sets its own handler, so it runs first.
        this.addEventListener('message', (event) => {
          try {
            // The id leads every reply; parsing a whole cover's data URL again for it would add
            // to what is measured.
            const lead = /^\{"id":(\d+)[,}]/.exec(event.data);
            const id = lead ? Number(lead[1]) : JSON.parse(event.data).id;
            const command = this.sentCommands.get(id);
            if (command === undefined) return;
            this.sentCommands.delete(id);
            noteReply(command);
          } catch {
            // Not a reply of the command protocol.
          }
        });
      }
      send(data) {
        try {
          const { id, command } = JSON.parse(data);
          this.sentCommands.set(id, command);
        } catch {
          // Not a command.
        }
        return super.send(data);
      }
    };
  }

  // Browser mode over HTTP (builds without the socket).
  const nativeFetch = window.fetch?.bind(window);
  if (nativeFetch) {
    window.fetch = async (input, init) => {
      const response = await nativeFetch(input, init);
      const url = String(input?.url ?? input);
      const at = url.indexOf('/ipc/');
      if (at >= 0) noteReply(decodeURIComponent(url.slice(at + 5)));
      return response;
    };
  }

  // The window's message handler.
  const handler = window.webkit?.messageHandlers?.reelkeeper;
  if (handler) {
    const post = handler.postMessage;
    handler.postMessage = (message) => {
      const { command } = JSON.parse(message);
      return post.call(handler, message).finally(() => noteReply(command));
    };
  }

  const frame = () =>
    new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now())));
  // The time of the first frame after `test` holds: what is in the document then is drawn by it.
  // Checked every 20 ms rather than at every frame: asking for frames would make the page draw
  // them, which is itself work that the page then waits for.
  async function firstFrameWhere(test) {
    while (!test()) await new Promise((resolve) => setTimeout(resolve, 20));
    return frame();
  }
  // By selector: reading 500 data URLs out of the attributes at every frame would itself cost
  // the page more than what is measured.
  const coverImages = () =>
    document.querySelectorAll('.video-cover [role="region"] > img[src^="data:"]');
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

  // Resolves once the page no longer counts itself as used (at once where it keeps no such state).
  async function untilAtRest() {
    while (document.documentElement.dataset.motion === 'live') {
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
  }

  // What the window's drivers share to act as a user.
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  async function waitFor(find) {
    for (;;) {
      const found = find();
      if (found) return found;
      await sleep(50);
    }
  }

  window.__rkBench = {
    untilAtRest,
    sleep,
    waitFor,
    /** The enabled button whose text is `text`. */
    button: (text) =>
      [...document.querySelectorAll('button')].find(
        (b) => b.textContent.trim() === text && !b.disabled,
      ),
    /** A click as a user gives it: pointer input first, which the page counts as use. */
    press(element) {
      element.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
      element.click();
    },
    /**
     * Answers the window's native folder chooser, which a benchmark cannot click, with `folder`,
     * in the reply's form: JSON text.
     */
    answerFolderChooser(folder) {
      const handler = window.webkit.messageHandlers.reelkeeper;
      const post = handler.postMessage;
      handler.postMessage = (message) =>
        JSON.parse(message).command === 'plugin:dialog|open'
          ? Promise.resolve(JSON.stringify(folder))
          : post.call(handler, message);
    },
    replies,
    replyCounts,
    // The grid draws only the cards near the pane's view: the folder is shown once the pane
    // counts its videos and draws its first cards.
    cardsShown: (count) =>
      firstFrameWhere(
        () =>
          document.querySelector('.video-card') !== null &&
          (document.querySelector('.directory-info-content p')?.textContent ?? '').includes(
            `包含 ${count} 个视频文件`,
          ),
      ),
    // The page sets a directory's covers all at once, so the cards drawn with their covers mean
    // that every cover is known (every video of cover-load.mjs's folder has one): shown once
    // each drawn card, up to `count`, has its image loaded.
    coversShown: (count) =>
      firstFrameWhere(() => {
        const images = coverImages();
        const cards = document.querySelectorAll('.video-card').length;
        if (images.length === 0 || images.length < Math.min(count, cards)) return false;
        for (const img of images) if (!img.complete) return false;
        return true;
      }),
    /** Median time between `count` consecutive animation frames, from now on. */
    async frameGap(count) {
      const gaps = [];
      let last = await frame();
      for (let i = 0; i < count; i += 1) {
        const next = await frame();
        gaps.push(next - last);
        last = next;
      }
      return median(gaps);
    },
    /**
     * Median time of one call, timed over batches of ten calls one after another (the window's
     * clock counts whole milliseconds).
     */
    async roundTrip(call, rounds) {
      const batches = [];
      for (let b = 0; b < Math.max(1, Math.round(rounds / 10)); b += 1) {
        const start = performance.now();
        for (let i = 0; i < 10; i += 1) await call();
        batches.push((performance.now() - start) / 10);
      }
      return median(batches);
    },
    // One command by each way the page can reach the native side.
    windowCall: (command, args) =>
      window.webkit.messageHandlers.reelkeeper.postMessage(JSON.stringify({ command, args })),
    httpCall: async (command, args) => {
      const response = await nativeFetch(`/ipc/${encodeURIComponent(command)}`, {
        method: 'POST',
        credentials: 'omit',
        headers: {
          'Content-Type': 'application/json',
          'X-Reelkeeper-Token': sessionStorage.getItem('reelkeeper:token') ?? '',
        },
        body: JSON.stringify(args),
      });
      await response.arrayBuffer();
    },
    assetGet: async () => {
      const response = await nativeFetch('/favicon.svg', { cache: 'no-store' });
      await response.arrayBuffer();
    },
    /** One command over a socket of the probe's own (opened with the first call); false when no
     * socket opens. */
    async socketCall(command, args) {
      this.socket ??= this.openSocket();
      const call = await this.socket;
      return call ? call(command, args) : false;
    },
    /** A command socket of its own, as the page's bridge opens it; null when none opens. */
    async openSocket() {
      const token = sessionStorage.getItem('reelkeeper:token') ?? '';
      const socket = new NativeSocket(`ws://${location.host}/ipc`, [
        'reelkeeper',
        `token.${token}`,
      ]);
      const opened = await new Promise((resolve) => {
        socket.onopen = () => resolve(true);
        socket.onclose = () => resolve(false);
      });
      if (!opened) return null;
      let next = 1;
      const waiting = new Map();
      socket.onmessage = (event) => {
        const { id } = JSON.parse(event.data);
        waiting.get(id)?.();
        waiting.delete(id);
      };
      return (command, args) =>
        new Promise((resolve) => {
          const id = next;
          next += 1;
          waiting.set(id, resolve);
          socket.send(JSON.stringify({ id, command, args }));
        });
    },
  };
})();
