// SPDX-License-Identifier: MIT
import { beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import { useDirectoryNavigation } from '@/hooks/useDirectoryNavigation';
import { PACKED_MARK, readTreeCache, treeCacheKey } from '@/lib/storage';
import { deferred, installFakeBridge, Rejection } from '@/test/fake-bridge';
import { dir, video } from '@/test/fixtures';
import type { DirectoryNode } from '@/types';

const VOLUME = 'custom:3f2c9a4e-0000-4000-8000-000000000001';
const CACHE_KEY = `rk:dirTree:${VOLUME}:r1`;

const cachedTree = dir('/m', [dir('/m/old')]);
const scannedTree = dir('/m', [dir('/m/a', [dir('/m/a/b')]), dir('/m/c')], [video('/m/x.mp4')]);

function cache(tree: DirectoryNode, key = CACHE_KEY) {
  localStorage.setItem(key, JSON.stringify({ data: tree, generatedAt: 1 }));
}

/** The scan does not wait for its cache write: wait for the entry to hold the tree. */
async function cachedAs(tree: DirectoryNode, key = CACHE_KEY) {
  await vi.waitFor(async () => expect(await readTreeCache(key)).toEqual(tree));
}

function mount() {
  return renderHook(() => useDirectoryNavigation());
}

let pushState: MockInstance<History['pushState']>;
beforeEach(() => {
  pushState = vi.spyOn(window.history, 'pushState');
  vi.spyOn(console, 'debug').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

describe('tree cache key', () => {
  it('joins prefix, volume key and root id unescaped', () => {
    expect(treeCacheKey('win:C:1234-ABCD', 'r1')).toBe('rk:dirTree:win:C:1234-ABCD:r1');
  });
});

describe('scanDirectory', () => {
  it('forced with a hit: scans anyway and replaces tree and cache entry', async () => {
    cache(cachedTree);
    const bridge = installFakeBridge()
      .on('get_volume_key', VOLUME)
      .on('scan_directory', scannedTree);
    const { result } = mount();

    await act(() => result.current.scanDirectory('r1'));

    expect(bridge.names()).toEqual(['get_volume_key', 'scan_directory']);
    expect(result.current.currentDirectory).toEqual(scannedTree);
    expect(result.current.selectedFolder).toBe('r1');
    await cachedAs(scannedTree);
    expect(localStorage.getItem(CACHE_KEY)!.startsWith(PACKED_MARK)).toBe(true);
    expect(console.debug).toHaveBeenCalledWith('[ReelKeeper] 缓存命中', { cacheKey: CACHE_KEY });
    expect(console.debug).toHaveBeenCalledWith('[ReelKeeper] 缓存写入', { cacheKey: CACHE_KEY });
  });

  it('unforced with a hit: shows the cached tree and calls get_volume_key only', async () => {
    cache(cachedTree);
    const bridge = installFakeBridge().on('get_volume_key', VOLUME);
    const { result } = mount();

    await act(() => result.current.scanDirectory('r1', false));

    expect(bridge.names()).toEqual(['get_volume_key']);
    expect(result.current.currentDirectory).toEqual(cachedTree);
    expect(result.current.isLoading).toBe(false);
    expect(result.current.getRootDirectory()).toEqual(cachedTree);
  });

  it.each([
    ['no entry', null],
    ['an unreadable entry', '{oops'],
    ['an entry without data', '{"generatedAt":1}'],
    ['an entry under another volume key', 'other-volume'],
  ])('unforced with %s: scans and writes the entry', async (_label, raw) => {
    if (raw === 'other-volume') cache(cachedTree, treeCacheKey('custom:old', 'r1'));
    else if (raw !== null) localStorage.setItem(CACHE_KEY, raw);
    const bridge = installFakeBridge()
      .on('get_volume_key', VOLUME)
      .on('scan_directory', scannedTree);
    const { result } = mount();

    await act(() => result.current.scanDirectory('r1', false));

    expect(bridge.names()).toEqual(['get_volume_key', 'scan_directory']);
    expect(result.current.currentDirectory).toEqual(scannedTree);
    await cachedAs(scannedTree);
  });

  it('without a volume key scans and shows the tree but reads and writes no entry', async () => {
    cache(cachedTree);
    installFakeBridge()
      .on('get_volume_key', new Rejection('根文件夹不存在'))
      .on('scan_directory', scannedTree);
    const getItem = vi.spyOn(Storage.prototype, 'getItem');
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    const { result } = mount();

    await act(() => result.current.scanDirectory('r1', false));

    expect(result.current.currentDirectory).toEqual(scannedTree);
    expect(getItem).not.toHaveBeenCalled();
    expect(setItem).not.toHaveBeenCalled();
  });

  it('a failed forced scan after a hit leaves the cached tree with 扫描目录失败', async () => {
    cache(cachedTree);
    installFakeBridge()
      .on('get_volume_key', VOLUME)
      .on('scan_directory', new Rejection('构建目录树失败: x'));
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { result } = mount();

    await act(() => result.current.scanDirectory('r1'));

    expect(result.current.currentDirectory).toEqual(cachedTree);
    expect(result.current.error).toBe('扫描目录失败');
    expect(result.current.isLoading).toBe(false);
    expect(error).toHaveBeenCalledWith('扫描目录失败:', '构建目录树失败: x');
  });

  it('ignores a cache write that storage refuses', async () => {
    installFakeBridge().on('get_volume_key', VOLUME).on('scan_directory', scannedTree);
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    const { result } = mount();
    await act(() => result.current.scanDirectory('r1'));
    expect(result.current.currentDirectory).toEqual(scannedTree);
    await vi.waitFor(() => expect(setItem).toHaveBeenCalled());
    expect(console.debug).not.toHaveBeenCalledWith('[ReelKeeper] 缓存写入', expect.anything());
  });

  it('keeps the selection when setSelected is false', async () => {
    installFakeBridge().on('get_volume_key', VOLUME).on('scan_directory', scannedTree);
    const { result } = mount();
    act(() => result.current.setSelectedFolder('other'));
    await act(() => result.current.scanDirectory('r1', true, false));
    expect(result.current.selectedFolder).toBe('other');
    expect(result.current.currentDirectory).toEqual(scannedTree);
  });

  it('overlapping scans: the later answer wins, loading ends with the first answer', async () => {
    const one = deferred<DirectoryNode>();
    const two = deferred<DirectoryNode>();
    const treeTwo = dir('/n');
    installFakeBridge()
      .on('get_volume_key', new Rejection('x'))
      .on('scan_directory', ({ rootId }) => (rootId === 'r1' ? one.promise : two.promise));
    const { result } = mount();

    let first!: Promise<void>;
    let second!: Promise<void>;
    act(() => {
      first = result.current.scanDirectory('r1');
      second = result.current.scanDirectory('r2');
    });
    expect(result.current.isLoading).toBe(true);

    await act(async () => {
      two.resolve(treeTwo);
      await second;
    });
    expect(result.current.isLoading).toBe(false);
    expect(result.current.selectedFolder).toBe('r2');

    await act(async () => {
      one.resolve(scannedTree);
      await first;
    });
    expect(result.current.selectedFolder).toBe('r1');
    expect(result.current.currentDirectory).toEqual(scannedTree);
  });
});

describe('hydrateFromCache', () => {
  it('shows a cached tree without any command', async () => {
    cache(cachedTree);
    const bridge = installFakeBridge();
    const { result } = mount();
    let hit = false;
    await act(async () => {
      hit = await result.current.hydrateFromCache(VOLUME, 'r1');
    });
    expect(hit).toBe(true);
    expect(result.current.currentDirectory).toEqual(cachedTree);
    expect(result.current.selectedFolder).toBe('r1');
    expect(await result.current.hydrateFromCache(VOLUME, 'r2')).toBe(false);
    expect(bridge.calls).toEqual([]);
  });
});

describe('moving through the tree', () => {
  async function scanned() {
    installFakeBridge().on('get_volume_key', VOLUME).on('scan_directory', scannedTree);
    const hook = mount();
    await act(() => hook.result.current.scanDirectory('r1'));
    pushState.mockClear();
    return hook;
  }

  it('records each move as a history entry with its fragment', async () => {
    const { result } = await scanned();
    const a = result.current.currentDirectory!.children[0]!;
    const b = a.children[0]!;

    act(() => result.current.navigateToDirectory(a));
    act(() => result.current.navigateToDirectory(b));
    expect(result.current.breadcrumb.map((n) => n.path)).toEqual(['/m/a', '/m/a/b']);

    act(() => result.current.navigateToBreadcrumb(0));
    expect(result.current.currentDirectory).toBe(a);
    expect(result.current.breadcrumb.map((n) => n.path)).toEqual(['/m/a']);

    act(() => result.current.goToRoot(result.current.getRootDirectory()));
    expect(result.current.currentDirectory).toEqual(scannedTree);
    expect(result.current.breadcrumb).toEqual([]);

    expect(pushState.mock.calls).toEqual([
      [{ rootId: 'r1', directoryPath: '/m/a', breadcrumb: ['/m/a'] }, '', '#/m/a'],
      [{ rootId: 'r1', directoryPath: '/m/a/b', breadcrumb: ['/m/a', '/m/a/b'] }, '', '#/m/a/b'],
      [{ rootId: 'r1', directoryPath: '/m/a', breadcrumb: ['/m/a'] }, '', '#/m/a'],
      [{ rootId: 'r1', directoryPath: '/m', breadcrumb: [] }, '', '#root'],
    ]);
  });

  it('moving to a node already in the breadcrumb keeps the breadcrumb; push false adds no entry', async () => {
    const { result } = await scanned();
    const a = result.current.currentDirectory!.children[0]!;
    act(() => result.current.navigateToDirectory(a, false));
    act(() => result.current.navigateToDirectory(a.children[0]!, false));
    act(() => result.current.navigateToDirectory(a, false));
    expect(result.current.currentDirectory).toBe(a);
    expect(result.current.breadcrumb.map((n) => n.path)).toEqual(['/m/a', '/m/a/b']);
    expect(pushState).not.toHaveBeenCalled();
    // Once below the root, the root to return to is the scanned one.
    expect(result.current.getRootDirectory()).toEqual(scannedTree);
  });

  it('with no root selected moves without entries and goToRoot only logs', () => {
    const bridge = installFakeBridge();
    const { result } = mount();
    const a = dir('/m/a');
    act(() => result.current.navigateToDirectory(a));
    act(() => result.current.navigateToBreadcrumb(0));
    act(() => result.current.goToRoot(null));
    expect(result.current.currentDirectory).toBe(a);
    expect(pushState).not.toHaveBeenCalled();
    expect(bridge.calls).toEqual([]);
    expect(console.log).toHaveBeenCalledWith('goToRoot', null);
  });

  it('ignores a breadcrumb index that is not there', async () => {
    const { result } = await scanned();
    act(() => result.current.navigateToBreadcrumb(3));
    expect(result.current.currentDirectory).toEqual(scannedTree);
    expect(pushState).not.toHaveBeenCalled();
  });

  it('goToRoot with nothing to return to starts a forced scan and adds #root', async () => {
    const bridge = installFakeBridge()
      .on('get_volume_key', VOLUME)
      .on('scan_directory', scannedTree);
    const { result } = mount();
    act(() => result.current.setSelectedFolder('r1'));
    await act(async () => {
      result.current.goToRoot();
    });
    expect(pushState).toHaveBeenCalledWith(
      { rootId: 'r1', directoryPath: '', breadcrumb: [] },
      '',
      '#root',
    );
    await vi.waitFor(() => expect(result.current.currentDirectory).toEqual(scannedTree));
    expect(bridge.names()).toEqual(['get_volume_key', 'scan_directory']);
  });

  it('clearAllStates empties the view', async () => {
    const { result } = await scanned();
    act(() => result.current.navigateToDirectory(result.current.currentDirectory!.children[0]!));
    act(() => result.current.clearAllStates());
    expect(result.current).toMatchObject({
      currentDirectory: null,
      selectedFolder: null,
      breadcrumb: [],
      isLoading: false,
      error: null,
    });
    expect(result.current.getRootDirectory()).toBeNull();
  });
});

describe('rescanCurrentFolder', () => {
  it('does nothing unless a directory is shown and a root selected', async () => {
    const bridge = installFakeBridge();
    const { result } = mount();
    await act(() => result.current.rescanCurrentFolder());
    expect(bridge.calls).toEqual([]);
  });

  it('shows the new root with an empty breadcrumb and refreshes the cache entry', async () => {
    const fresh = dir('/m', [dir('/m/new')]);
    const bridge = installFakeBridge()
      .on('get_volume_key', VOLUME)
      .on('scan_directory', scannedTree);
    const { result } = mount();
    await act(() => result.current.scanDirectory('r1'));
    act(() => result.current.navigateToDirectory(result.current.currentDirectory!.children[0]!));
    bridge.on('rescan_directory', null).on('scan_directory', fresh);
    bridge.reset();

    await act(() => result.current.rescanCurrentFolder());

    expect(bridge.names()).toEqual(['rescan_directory', 'scan_directory', 'get_volume_key']);
    expect(result.current.currentDirectory).toEqual(fresh);
    expect(result.current.breadcrumb).toEqual([]);
    expect(result.current.selectedFolder).toBe('r1');
    await cachedAs(fresh);
    expect(console.log).toHaveBeenCalledWith('updatedDirectory', fresh);
  });

  it('rejects with the cause and sets 重新扫描文件夹失败', async () => {
    const bridge = installFakeBridge()
      .on('get_volume_key', VOLUME)
      .on('scan_directory', scannedTree);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { result } = mount();
    await act(() => result.current.scanDirectory('r1'));
    bridge.on('rescan_directory', new Rejection('无法获取文件夹管理器锁'));

    await act(async () => {
      await expect(result.current.rescanCurrentFolder()).rejects.toThrow(
        new Error('无法获取文件夹管理器锁'),
      );
    });
    expect(result.current.error).toBe('重新扫描文件夹失败');
    expect(result.current.currentDirectory).toEqual(scannedTree);
    expect(error).toHaveBeenCalledWith('重新扫描文件夹失败:', '无法获取文件夹管理器锁');
  });
});
