// SPDX-License-Identifier: MIT
import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  PACKED_MARK,
  packTreeEntry,
  readTreeCache,
  setItemMakingRoom,
  treeCacheKey,
  unpackTreeEntry,
  writeTreeCache,
} from '@/lib/storage';
import { installQuotaStorage } from '@/test/quota-storage';
import { dir, video } from '@/test/fixtures';
import type { DirectoryNode } from '@/types';

/** Long Chinese names that deflate cannot squeeze to nothing: a fixed pseudo-random walk. */
function bigTree(rootPath: string, videos: number, seed = 1): DirectoryNode {
  let state = seed;
  const hanzi = (n: number) =>
    Array.from({ length: n }, () => {
      state = (state * 1103515245 + 12345) % 2 ** 31;
      return String.fromCharCode(0x4e00 + (state % 0x5000));
    }).join('');
  const folders = Array.from({ length: 4 }, (_, f) => {
    const folder = `${rootPath}/${hanzi(12)}${f}`;
    const list = Array.from({ length: videos / 4 }, () => video(`${folder}/${hanzi(30)}.mp4`));
    return dir(folder, [], list);
  });
  return dir(rootPath, folders);
}

const keyOf = (rootId: string) => treeCacheKey('custom:vol', rootId);

async function writeAt(time: number, rootId: string, tree: DirectoryNode) {
  vi.spyOn(Date, 'now').mockReturnValue(time);
  const stored = await writeTreeCache(keyOf(rootId), tree);
  vi.mocked(Date.now).mockRestore();
  return stored;
}

describe('the stored form of a tree', () => {
  it('packs a tree into a shorter text of byte-sized characters that reads back whole', async () => {
    const tree = bigTree('/媒体/电影', 40);
    const packed = await packTreeEntry({ data: tree, generatedAt: 1_765_000_000_123 });

    expect(packed.startsWith(`${PACKED_MARK}1765000000123:`)).toBe(true);
    expect([...packed].every((c) => c.charCodeAt(0) <= 0xff)).toBe(true);
    // Counted as the window's web view counts it: plain, two bytes per character once any is
    // Chinese; packed, one.
    expect(packed.length).toBeLessThan(JSON.stringify({ data: tree, generatedAt: 1 }).length);
    expect(await unpackTreeEntry(packed)).toEqual({ data: tree, generatedAt: 1_765_000_000_123 });
  });

  it('packs, a slice at a time, the same JSON text as JSON.stringify writes', async () => {
    // Several chunks of JSON, nested directories, escapes, nulls and a field left undefined.
    const tree = bigTree('/媒体/"引号"\\斜杠\n', 4000);
    tree.children[0].children = [
      dir('/媒体/深', [dir('/媒体/深/更深')], [video('/媒体/深/a\u0001.mp4')]),
    ];
    tree.children[1].videos[0] = {
      ...tree.children[1].videos[0],
      duration: null,
      resolution: null,
    };
    (tree as unknown as Record<string, unknown>).extra = undefined;
    const entry = { data: tree, generatedAt: 1_765_000_000_123 };
    const packed = await packTreeEntry(entry);
    const body = packed.slice(packed.indexOf(':', PACKED_MARK.length) + 1);
    const stream = new DecompressionStream('deflate');
    const writer = stream.writable.getWriter();
    void writer.write(Uint8Array.from(body, (c) => c.charCodeAt(0)));
    void writer.close();
    const reader = stream.readable.getReader();
    const decoder = new TextDecoder();
    let text = '';
    for (let part = await reader.read(); !part.done; part = await reader.read()) {
      text += decoder.decode(part.value, { stream: true });
    }
    expect(text + decoder.decode()).toBe(JSON.stringify(entry));
  });

  it('reads the plain JSON entries that earlier builds wrote', async () => {
    const tree = dir('/m', [dir('/m/旧')]);
    localStorage.setItem(keyOf('r1'), JSON.stringify({ data: tree, generatedAt: 5 }));
    expect(await readTreeCache(keyOf('r1'))).toEqual(tree);
  });

  /** The mark and time of a packed entry in front of the deflate of some other text. */
  async function packedAround(text: string): Promise<string> {
    const stream = new CompressionStream('deflate');
    const writer = stream.writable.getWriter();
    void writer.write(new TextEncoder().encode(text)).then(() => writer.close());
    const body = new Uint8Array(await new Response(stream.readable).arrayBuffer());
    return `${PACKED_MARK}1:${String.fromCharCode(...body)}`;
  }
  const good = () => packTreeEntry({ data: dir('/m'), generatedAt: 1 });

  it.each<[string, () => Promise<string | null>]>([
    ['no entry', async () => null],
    ['the mark without a time', async () => `${PACKED_MARK}123`],
    ['bytes that are not deflate', async () => `${PACKED_MARK}1:\u0001\u00ffnot deflate`],
    ['a character above one byte', async () => `${PACKED_MARK}1:中`],
    ['truncated deflate', async () => (await good()).slice(0, -4)],
    ['deflated text that is not JSON', () => packedAround('{"data":')],
    ['deflated JSON without data', () => packedAround('{"generatedAt":1}')],
    ['plain text that is not JSON', async () => '{oops'],
    ['plain null', async () => 'null'],
  ])('counts %s as no entry', async (_label, make) => {
    const value = await make();
    if (value !== null) localStorage.setItem(keyOf('r1'), value);
    expect(await readTreeCache(keyOf('r1'))).toBeUndefined();
  });
});

describe('making room', () => {
  const userData = () => ({
    history: localStorage.getItem('folderHistory'),
    covers: localStorage.getItem('reel_keeper_custom_folder_covers'),
    other: localStorage.getItem('someone-else'),
  });

  let entrySize: number;
  beforeEach(async () => {
    entrySize = (await packTreeEntry({ data: bigTree('/r', 200), generatedAt: 1 })).length;
  });

  it('drops other roots’ trees, oldest first, until the newest root’s tree fits', async () => {
    const storage = installQuotaStorage(Math.round(entrySize * 3.2));
    localStorage.setItem('folderHistory', '[{"path":"/m","addedAt":1}]');
    localStorage.setItem('reel_keeper_custom_folder_covers', '{"/m/a":"/m/a/x.jpg"}');
    localStorage.setItem('someone-else', 'kept');
    const before = userData();
    // Written out of time order, one in the plain form earlier builds wrote, one damaged.
    expect(await writeAt(3_000, 'newer', bigTree('/r', 200, 3))).toBe(true);
    localStorage.setItem(
      keyOf('oldest'),
      JSON.stringify({
        data: dir('/old', [], [], { name: 'x'.repeat(entrySize / 2) }),
        generatedAt: 1_000,
      }),
    );
    expect(await writeAt(2_000, 'older', bigTree('/r', 200, 2))).toBe(true);
    localStorage.setItem(keyOf('damaged'), 'garbage');
    const removed = vi.spyOn(storage, 'removeItem');

    expect(await writeAt(4_000, 'shown', bigTree('/r', 200, 4))).toBe(true);
    expect(removed.mock.calls.map(([key]) => key)).toEqual([keyOf('damaged'), keyOf('oldest')]);
    expect(await readTreeCache(keyOf('shown'))).toEqual(bigTree('/r', 200, 4));

    removed.mockClear();
    // One that cannot fit even alone takes nobody's data but the trees.
    expect(await writeAt(5_000, 'huge', bigTree('/r', 1200, 5))).toBe(false);
    expect(removed.mock.calls.map(([key]) => key)).toEqual([
      keyOf('older'),
      keyOf('newer'),
      keyOf('shown'),
    ]);
    expect(storage.keys().filter((k) => k.startsWith('rk:dirTree:'))).toEqual([]);
    expect(userData()).toEqual(before);
  });

  it('rewrites a root’s own entry in place without dropping it first', async () => {
    const storage = installQuotaStorage(Math.round(entrySize * 1.5));
    await writeAt(1, 'shown', bigTree('/r', 200, 1));
    const removed = vi.spyOn(storage, 'removeItem');
    expect(await writeAt(2, 'shown', bigTree('/r', 200, 2))).toBe(true);
    expect(removed).not.toHaveBeenCalled();
  });

  it('keeps the tree of the latest write of a root, whichever packing ends last', async () => {
    const older = bigTree('/r', 2000, 1);
    const newer = dir('/r', [dir('/r/新')]);
    const writes = [writeTreeCache(keyOf('r1'), older), writeTreeCache(keyOf('r1'), newer)];
    expect(await Promise.all(writes)).toEqual([false, true]);
    expect(await readTreeCache(keyOf('r1'))).toEqual(newer);
  });

  it('passes on a failure that is not lack of room, dropping nothing', () => {
    const storage = installQuotaStorage(1000);
    storage.setItem(keyOf('a'), '{}');
    vi.spyOn(storage, 'setItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    expect(() => setItemMakingRoom('folderHistory', '[]')).toThrow('denied');
    expect(storage.keys()).toEqual([keyOf('a')]);
  });
});
