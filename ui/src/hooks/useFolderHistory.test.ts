// SPDX-License-Identifier: MIT
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import { FOLDER_HISTORY_KEY, useFolderHistory } from '@/hooks/useFolderHistory';
import type { HistoryEntry } from '@/types';

const NOW = 1_750_000_000_000;

function stored(): unknown {
  const raw = localStorage.getItem(FOLDER_HISTORY_KEY);
  return raw === null ? null : JSON.parse(raw);
}

function mount() {
  return renderHook(() => useFolderHistory());
}

beforeEach(() => {
  vi.spyOn(Date, 'now').mockReturnValue(NOW);
});

describe('loading the recent folders', () => {
  it.each([
    ['no value', null, []],
    ['an object instead of an array', '{"path":"/a"}', []],
    [
      'a legacy list of path texts',
      '["D:\\\\Films\\\\", "/b"]',
      [
        { path: 'D:\\Films\\', addedAt: NOW },
        { path: '/b', addedAt: NOW },
      ],
    ],
    ['a list of entries', '[{"path":"/a","addedAt":1}]', [{ path: '/a', addedAt: 1 }]],
  ])('%s', (_label, raw, expected) => {
    if (raw !== null) localStorage.setItem(FOLDER_HISTORY_KEY, raw);
    expect(mount().result.current.folderHistory).toEqual(expected);
  });

  it('logs an unreadable value and shows nothing', () => {
    localStorage.setItem(FOLDER_HISTORY_KEY, '{oops');
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(mount().result.current.folderHistory).toEqual([]);
    expect(error.mock.calls[0]?.[0]).toBe('❌ 加载历史记录失败:');
  });
});

describe('saveFolderHistory', () => {
  it('puts the newest first, drops the fourth and moves a listed folder to the front', () => {
    const { result } = mount();
    for (const path of ['/a', '/b', '/c', '/d']) act(() => result.current.saveFolderHistory(path));
    expect(result.current.folderHistory.map((e) => e.path)).toEqual(['/d', '/c', '/b']);

    const entry: HistoryEntry = { path: '/b/', rootId: 'rb', volumeKey: 'custom:v', addedAt: 7 };
    act(() => result.current.saveFolderHistory(entry));
    expect(stored()).toEqual([
      { path: '/b', rootId: 'rb', volumeKey: 'custom:v', addedAt: 7 },
      { path: '/d', addedAt: NOW },
      { path: '/c', addedAt: NOW },
    ]);
    expect(result.current.folderHistory).toEqual(stored());
  });

  it('keeps one entry for a folder saved with either separator, and keeps key order', () => {
    const { result } = mount();
    act(() => result.current.saveFolderHistory('D:\\Media\\Films'));
    act(() =>
      result.current.saveFolderHistory({ path: 'D:/Media/Films', rootId: 'r', addedAt: 5 }),
    );
    expect(localStorage.getItem(FOLDER_HISTORY_KEY)).toBe(
      '[{"path":"D:/Media/Films","rootId":"r","addedAt":5}]',
    );
  });

  it('writes a legacy list back as entries, the older paths unnormalised', () => {
    localStorage.setItem(FOLDER_HISTORY_KEY, '["D:\\\\Old\\\\"]');
    const { result } = mount();
    act(() => result.current.saveFolderHistory('/new'));
    expect(stored()).toEqual([
      { path: '/new', addedAt: NOW },
      { path: 'D:\\Old\\', addedAt: NOW },
    ]);
  });

  it('replaces a stored object with a one-entry list', () => {
    localStorage.setItem(FOLDER_HISTORY_KEY, '{"x":1}');
    const { result } = mount();
    act(() => result.current.saveFolderHistory('/a'));
    expect(stored()).toEqual([{ path: '/a', addedAt: NOW }]);
  });

  it('reads storage first, so a save from an older view keeps the earlier save', () => {
    const older = mount();
    const newer = mount();
    act(() => newer.result.current.saveFolderHistory('/first'));
    act(() => older.result.current.saveFolderHistory('/second'));
    expect((stored() as HistoryEntry[]).map((e) => e.path)).toEqual(['/second', '/first']);
  });

  it('falls back to its own list when storage is unreadable, and keeps all when a write fails', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { result } = mount();
    act(() => result.current.saveFolderHistory('/a'));
    localStorage.setItem(FOLDER_HISTORY_KEY, 'not json');
    act(() => result.current.saveFolderHistory('/b'));
    expect(error.mock.calls.map((c) => c[0])).toEqual(['解析历史记录失败:']);
    expect(result.current.folderHistory.map((e) => e.path)).toEqual(['/b', '/a']);

    const before = localStorage.getItem(FOLDER_HISTORY_KEY);
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    act(() => result.current.saveFolderHistory('/c'));
    expect(error.mock.calls.at(-1)?.[0]).toBe('保存历史记录失败:');
    expect(result.current.folderHistory.map((e) => e.path)).toEqual(['/b', '/a']);
    expect(localStorage.getItem(FOLDER_HISTORY_KEY)).toBe(before);
  });
});

describe('cleanupInvalidHistory and clearAllHistory', () => {
  function withThree() {
    const hook = mount();
    for (const path of ['/a', 'C:\\b', '/c'])
      act(() => hook.result.current.saveFolderHistory(path));
    return hook;
  }

  it('keeps only registered folders, compared after normalisation', () => {
    const { result } = withThree();
    act(() => result.current.cleanupInvalidHistory(['C:/b/', '/a']));
    expect(result.current.folderHistory.map((e) => e.path)).toEqual(['C:/b', '/a']);
    expect((stored() as HistoryEntry[]).map((e) => e.path)).toEqual(['C:/b', '/a']);
  });

  it('with no roots removes every entry and writes an empty array', () => {
    const { result } = withThree();
    act(() => result.current.cleanupInvalidHistory([]));
    expect(result.current.folderHistory).toEqual([]);
    expect(localStorage.getItem(FOLDER_HISTORY_KEY)).toBe('[]');
  });

  it('with nothing to remove writes nothing and says so', () => {
    const { result } = withThree();
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    act(() => result.current.cleanupInvalidHistory(['/a', 'C:/b', '/c']));
    expect(setItem).not.toHaveBeenCalled();
    expect(log).toHaveBeenCalledWith('✅ 无需清理，所有历史记录都有效');
  });

  it('clearAllHistory empties the list and removes the key', () => {
    const { result } = withThree();
    act(() => result.current.clearAllHistory());
    expect(result.current.folderHistory).toEqual([]);
    expect(localStorage.getItem(FOLDER_HISTORY_KEY)).toBeNull();
  });
});
