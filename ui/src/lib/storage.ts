// SPDX-License-Identifier: MIT
// The page's local storage: the tree cache and the writes of the user's own data. Trees are big
// and only spare a scan; the recent folders and the folder covers are the user's choices. So when
// storage is full, tree entries make room, oldest first, and nothing else is ever dropped.
import type { DirectoryNode, DirTreeCacheEntry } from '@/types';

export const TREE_CACHE_PREFIX = 'rk:dirTree:';

/**
 * A compressed entry: this mark, its `generatedAt` in decimal, ":" and the deflated JSON with one
 * character per byte. Plain JSON starts with "{" or "n", so the two forms cannot be confused; the
 * time stands in front so that making room orders entries without inflating any of them.
 */
export const PACKED_MARK = 'rkz1:';

/** Nothing is escaped: volume keys carry colons of their own ("custom:…", "win:C:…"). */
export function treeCacheKey(volumeKey: string, rootId: string): string {
  return `${TREE_CACHE_PREFIX}${volumeKey}:${rootId}`;
}

// Far above any tree that local storage can hold packed (5 M characters inflate to some 40 MB
// of JSON); an entry that claims more is damaged, and reading it would only exhaust memory.
const MAX_TRANSFORMED = 256 * 1024 * 1024;

/**
 * Runs the bytes, or the chunks as they come, through a compression or decompression stream;
 * rejects on a damaged stream.
 */
async function transform(
  source: Uint8Array<ArrayBuffer> | AsyncIterable<Uint8Array<ArrayBuffer>>,
  stream: CompressionStream | DecompressionStream,
): Promise<Uint8Array<ArrayBuffer>> {
  const writer = stream.writable.getWriter();
  // A damaged stream fails the writer and the reader alike; the reader's error is the one kept.
  const written = (async () => {
    if (source instanceof Uint8Array) await writer.write(source);
    else for await (const chunk of source) await writer.write(chunk);
    await writer.close();
  })();
  written.catch(() => {});
  const reader = stream.readable.getReader();
  const chunks: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    chunks.push(value as Uint8Array);
    size += (value as Uint8Array).length;
    if (size > MAX_TRANSFORMED) {
      await reader.cancel();
      throw new RangeError('the stream grows past any tree');
    }
  }
  await written;
  const out = new Uint8Array(size);
  let at = 0;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.length;
  }
  return out;
}

/**
 * The JSON text of a tree entry in pieces, the same text as JSON.stringify gives: each directory's
 * `children` and `videos` one element at a time, everything else as JSON.stringify writes it.
 */
function* entryPieces(entry: DirTreeCacheEntry): Generator<string> {
  yield '{';
  let first = true;
  for (const [key, value] of Object.entries(entry)) {
    if (value === undefined) continue;
    yield `${first ? '' : ','}${JSON.stringify(key)}:`;
    first = false;
    if (key === 'data') yield* nodePieces(value as DirectoryNode);
    else yield JSON.stringify(value);
  }
  yield '}';
}

function* nodePieces(node: DirectoryNode): Generator<string> {
  yield '{';
  let first = true;
  for (const [key, value] of Object.entries(node)) {
    if (value === undefined || typeof value === 'function') continue;
    yield `${first ? '' : ','}${JSON.stringify(key)}:`;
    first = false;
    if ((key === 'children' || key === 'videos') && Array.isArray(value)) {
      yield '[';
      for (let i = 0; i < value.length; i += 1) {
        if (i > 0) yield ',';
        if (key === 'children') yield* nodePieces(value[i] as DirectoryNode);
        else yield JSON.stringify(value[i]) ?? 'null';
      }
      yield ']';
    } else {
      yield JSON.stringify(value);
    }
  }
  yield '}';
}

// The JSON of a big tree goes to the compressor in chunks of about this many characters, and the
// page gets its turn back after about this long: a tree of 10 000 videos took one task of 300 ms
// to write out and encode at once, right after it was drawn.
const PACK_CHUNK_CHARS = 256 * 1024;
const PACK_SLICE_MS = 12;

/** The entry's JSON as UTF-8 chunks, yielding to the page's other work between slices. */
async function* entryChunks(entry: DirTreeCacheEntry): AsyncGenerator<Uint8Array<ArrayBuffer>> {
  const encoder = new TextEncoder();
  let text = '';
  let sliceStart = performance.now();
  for (const piece of entryPieces(entry)) {
    text += piece;
    if (text.length >= PACK_CHUNK_CHARS) {
      yield encoder.encode(text);
      text = '';
    }
    if (performance.now() - sliceStart > PACK_SLICE_MS) {
      await new Promise((resolve) => setTimeout(resolve, 0));
      sliceStart = performance.now();
    }
  }
  if (text !== '') yield encoder.encode(text);
}

// Each byte widened to a 16-bit code unit, read as UTF-16 in the machine's byte order: a native
// copy and decode, where building the text call by call costs several times as much.
const WIDE_ENCODING =
  new Uint8Array(new Uint16Array([1]).buffer)[0] === 1 ? 'utf-16le' : 'utf-16be';

/** One character per byte (code units 0–255): every web view counts such a text a byte a char. */
function bytesToText(bytes: Uint8Array): string {
  const wide = new Uint16Array(bytes.length);
  wide.set(bytes);
  // No code unit is above 255, so there is neither a byte order mark to strip nor a surrogate.
  return new TextDecoder(WIDE_ENCODING).decode(wide);
}

/** Undefined when a character lies above 255: such a text was not packed by this module. */
function textToBytes(text: string, from: number): Uint8Array<ArrayBuffer> | undefined {
  const bytes = new Uint8Array(text.length - from);
  for (let i = from; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    if (code > 0xff) return undefined;
    bytes[i - from] = code;
  }
  return bytes;
}

const canCompress = () =>
  typeof CompressionStream === 'function' && typeof DecompressionStream === 'function';

/** The stored text of an entry: compressed where the web view can, else the plain JSON. */
export async function packTreeEntry(entry: DirTreeCacheEntry): Promise<string> {
  if (!canCompress()) return JSON.stringify(entry);
  const deflated = await transform(entryChunks(entry), new CompressionStream('deflate'));
  return `${PACKED_MARK}${entry.generatedAt}:${bytesToText(deflated)}`;
}

/** The entry, or undefined for a damaged one (bad mark, bad deflate, bad JSON, no `data`). */
export async function unpackTreeEntry(text: string): Promise<DirTreeCacheEntry | undefined> {
  try {
    let json = text;
    if (text.startsWith(PACKED_MARK)) {
      const body = text.indexOf(':', PACKED_MARK.length);
      const bytes = body < 0 || !canCompress() ? undefined : textToBytes(text, body + 1);
      if (!bytes) return undefined;
      const inflated = await transform(bytes, new DecompressionStream('deflate'));
      json = new TextDecoder('utf-8', { fatal: true }).decode(inflated);
    }
    const entry = JSON.parse(json) as Partial<DirTreeCacheEntry> | null;
    if (!entry || typeof entry !== 'object' || !entry.data) return undefined;
    return entry as DirTreeCacheEntry;
  } catch {
    return undefined;
  }
}

/** The cached tree, or undefined when there is none or it cannot be read. */
export async function readTreeCache(cacheKey: string): Promise<DirectoryNode | undefined> {
  let text: string | null;
  try {
    text = localStorage.getItem(cacheKey);
  } catch {
    return undefined;
  }
  return text === null ? undefined : (await unpackTreeEntry(text))?.data;
}

/**
 * Resolves once the page has had a frame to draw what it was given, or after a short wait where
 * no frame comes (a hidden page).
 */
function afterNextFrame(): Promise<void> {
  return new Promise((resolve) => {
    const fallback = setTimeout(resolve, 250);
    requestAnimationFrame(() => {
      clearTimeout(fallback);
      setTimeout(resolve, 0);
    });
  });
}

/** Per key, the latest write begun: packing takes longer for a bigger tree. */
const latestWrite = new Map<string, object>();

/**
 * False when the entry could not be stored, even after every other tree made room, or when a
 * later write of the same key began meanwhile (its tree is the newer). Packing a big tree keeps
 * the page busy for a while, so it waits until the tree just shown is drawn.
 */
export async function writeTreeCache(cacheKey: string, data: DirectoryNode): Promise<boolean> {
  const token = {};
  latestWrite.set(cacheKey, token);
  try {
    await afterNextFrame();
    const text = await packTreeEntry({ data, generatedAt: Date.now() });
    if (latestWrite.get(cacheKey) !== token) return false;
    setItemMakingRoom(cacheKey, text);
    return true;
  } catch {
    return false;
  } finally {
    if (latestWrite.get(cacheKey) === token) latestWrite.delete(cacheKey);
  }
}

const PLAIN_TIME = /"generatedAt":(-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?)\}$/;

/**
 * When the entry was written, read from its mark or from the tail of the plain JSON (which ends
 * with `generatedAt`). One that says nothing readable is the oldest: it is the first to go.
 */
function entryTime(text: string): number {
  const match = text.startsWith(PACKED_MARK)
    ? /^-?\d+(?:\.\d+)?/.exec(text.slice(PACKED_MARK.length, PACKED_MARK.length + 32))
    : PLAIN_TIME.exec(text.slice(-64));
  const time = match ? Number(match[1] ?? match[0]) : Number.NaN;
  return Number.isFinite(time) ? time : Number.NEGATIVE_INFINITY;
}

/** The tree entries other than `except`, oldest first. */
function treeEntriesOldestFirst(except: string): string[] {
  const found: { key: string; time: number }[] = [];
  for (let i = 0; i < localStorage.length; i += 1) {
    const key = localStorage.key(i);
    if (key === null || key === except || !key.startsWith(TREE_CACHE_PREFIX)) continue;
    found.push({ key, time: entryTime(localStorage.getItem(key) ?? '') });
  }
  return found.sort((a, b) => a.time - b.time).map((entry) => entry.key);
}

/** Chromium and WebKit name it; older engines only give the legacy code. */
function isQuotaError(err: unknown): boolean {
  return err instanceof DOMException && (err.name === 'QuotaExceededError' || err.code === 22);
}

/**
 * `localStorage.setItem`, and when storage is full, other tree entries removed oldest first until
 * the value fits. Throws what storage threw when it does not fit with none of them left, or at
 * once for any failure other than lack of room.
 */
export function setItemMakingRoom(key: string, value: string): void {
  let evictable: string[] | undefined;
  for (;;) {
    try {
      localStorage.setItem(key, value);
      return;
    } catch (err) {
      if (!isQuotaError(err)) throw err;
      evictable ??= treeEntriesOldestFirst(key);
      const oldest = evictable.shift();
      if (oldest === undefined) throw err;
      localStorage.removeItem(oldest);
    }
  }
}
