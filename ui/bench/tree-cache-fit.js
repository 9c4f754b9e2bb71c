// SPDX-License-Identifier: MIT
// The page's half of tree-cache-fit.mjs: defines window.__rkTreeFit(options), which builds
// synthetic root trees of N videos with long Chinese names and bisects the largest N whose cache
// entry local storage takes, in the plain JSON form and in the compressed form the page writes
// ("rkz1:" + generatedAt + ":" + deflate, one character per byte). Plain browser script: it is
// not part of the page's bundle, so the packing is written out here as the page does it.
(() => {
  const KEY = 'rk:dirTree:custom:00000000-0000-4000-8000-00000000fit0:root-fit';

  // A fixed walk over 3 500 characters of the common range: names that deflate cannot predict,
  // the hard case for the compressed form (real names repeat words, series and episode marks).
  const COMMON = Array.from({ length: 3500 }, (_, i) => String.fromCharCode(0x4e00 + i * 5));
  function namer(seed) {
    let state = seed >>> 0;
    return (length) => {
      let out = '';
      for (let i = 0; i < length; i += 1) {
        state = (Math.imul(state, 1103515245) + 12345) >>> 0;
        out += COMMON[(state >>> 8) % COMMON.length];
      }
      return out;
    };
  }

  const time = (secs) => ({ secs_since_epoch: secs, nanos_since_epoch: 0 });
  function videoRecord(folder, name, i) {
    return {
      path: `${folder}/${name}.mp4`,
      name: `${name}.mp4`,
      size: 700_000_000 + i * 7919,
      duration: { secs: 2400 + (i % 3000), nanos: 0 },
      resolution: [1920, 1080],
      codec: 'h264',
      audio_codec: 'aac',
      created_time: time(1_600_000_000 + i * 61),
      modified_time: time(1_600_000_000 + i * 67),
      container_format: 'MP4',
      frame_rate: 23.976,
      bit_rate: 4_500_000 + (i % 1000) * 100,
    };
  }
  function folderNode(path, name, children, videos) {
    return {
      name,
      path,
      is_directory: true,
      children,
      videos,
      cover_count: 0,
      video_count: videos.length + children.reduce((n, c) => n + c.video_count, 0),
      cover_path: null,
      modified_time: time(1_700_000_000),
    };
  }

  /** N videos in folders of 50, ten folders to a parent, names of 30–45 characters. */
  function makeTree(videos) {
    const name = namer(videos);
    const rootPath = '/home/用户/视频/影视收藏';
    let made = 0;
    const parents = [];
    while (made < videos) {
      const parentName = name(12);
      const parentPath = `${rootPath}/${parentName}`;
      const leaves = [];
      for (let f = 0; f < 10 && made < videos; f += 1) {
        const leafName = name(14);
        const leafPath = `${parentPath}/${leafName}`;
        const list = [];
        for (let v = 0; v < 50 && made < videos; v += 1, made += 1) {
          list.push(videoRecord(leafPath, name(30 + (made % 16)), made));
        }
        leaves.push(folderNode(leafPath, leafName, [], list));
      }
      parents.push(folderNode(parentPath, parentName, leaves, []));
    }
    return folderNode(rootPath, '影视收藏', parents, []);
  }

  async function deflate(text) {
    const stream = new CompressionStream('deflate');
    const writer = stream.writable.getWriter();
    writer.write(new TextEncoder().encode(text)).then(() => writer.close());
    return new Uint8Array(await new Response(stream.readable).arrayBuffer());
  }
  async function inflate(bytes) {
    const stream = new DecompressionStream('deflate');
    const writer = stream.writable.getWriter();
    writer.write(bytes).then(() => writer.close());
    return new TextDecoder().decode(await new Response(stream.readable).arrayBuffer());
  }
  function bytesToText(bytes) {
    const wide = new Uint16Array(bytes.length);
    wide.set(bytes);
    return new TextDecoder('utf-16le').decode(wide);
  }

  const FORMS = {
    plain: async (entry) => JSON.stringify(entry),
    packed: async (entry) =>
      `rkz1:${entry.generatedAt}:${bytesToText(await deflate(JSON.stringify(entry)))}`,
  };

  /** What storage throws when a value does not fit: the page makes room only for this. */
  let refusal = 'none seen';

  /** Stores the entry of a tree of N videos in this form; its size when storage took it. */
  async function tryStore(form, videos) {
    const text = await FORMS[form]({ data: makeTree(videos), generatedAt: Date.now() });
    localStorage.removeItem(KEY);
    try {
      localStorage.setItem(KEY, text);
    } catch (err) {
      refusal = `${err?.constructor?.name} ${err?.name} (code ${err?.code})`;
      return undefined;
    }
    // A stored text that does not come back whole would be no cache at all.
    const same = localStorage.getItem(KEY) === text;
    localStorage.removeItem(KEY);
    return same ? text.length : undefined;
  }

  async function largest(form, step, limit) {
    let low = 0;
    let high = Math.floor(limit / step);
    let size;
    while (low < high) {
      const mid = Math.ceil((low + high) / 2);
      const stored = await tryStore(form, mid * step);
      if (stored === undefined) high = mid - 1;
      else [low, size] = [mid, stored];
    }
    return { videos: low * step, chars: size ?? 0 };
  }

  /** Sizes of one tree of `videos` in both forms, and the time to pack and to read it back. */
  async function measure(videos) {
    const entry = { data: makeTree(videos), generatedAt: Date.now() };
    const plain = JSON.stringify(entry);
    let started = performance.now();
    const packed = await FORMS.packed(entry);
    const packMs = performance.now() - started;
    started = performance.now();
    const body = packed.slice(packed.indexOf(':', 5) + 1);
    const bytes = new Uint8Array(body.length);
    for (let i = 0; i < body.length; i += 1) bytes[i] = body.charCodeAt(i);
    const back = JSON.parse(await inflate(bytes));
    const unpackMs = performance.now() - started;
    return {
      videos,
      plainChars: plain.length,
      packedChars: packed.length,
      packMs,
      unpackMs,
      roundTrip: JSON.stringify(back) === plain,
    };
  }

  window.__rkTreeFit = async ({ step, limit, sample }) => {
    localStorage.clear();
    return {
      sample: await measure(sample),
      plain: await largest('plain', step, limit),
      packed: await largest('packed', step, limit),
      refusal,
    };
  };
})();
