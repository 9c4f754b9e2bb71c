// SPDX-License-Identifier: MIT
// The user's own data against a storage that the tree cache has filled.
import { describe, expect, it, vi } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import { useCustomCovers } from '@/hooks/useCustomCovers';
import { useFolderHistory } from '@/hooks/useFolderHistory';
import { treeCacheKey } from '@/lib/storage';
import { installQuotaStorage, type QuotaStorage } from '@/test/quota-storage';

const QUOTA = 2_000;
const tree = (rootId: string) => treeCacheKey('custom:vol', rootId);

/** Storage filled to the last character, by two plain tree entries the older of which came last. */
function fullStorage(): QuotaStorage {
  const storage = installQuotaStorage(QUOTA);
  storage.setItem('someone-else', 'kept');
  const entry = (generatedAt: number, size: number) =>
    JSON.stringify({ data: { name: 'x'.repeat(size) }, generatedAt });
  storage.setItem(tree('newer'), entry(20, 900));
  const left = QUOTA - storage.used() - tree('older').length;
  storage.setItem(tree('older'), entry(10, left - entry(10, 0).length));
  expect(storage.used()).toBe(QUOTA);
  return storage;
}

const flows = [
  {
    what: 'a folder cover',
    write: () => {
      const { result } = renderHook(() => useCustomCovers());
      act(() => result.current.setCustomCover('/m/电影', '/m/电影/封面.jpg'));
    },
    // A new instance reads storage, as the page does after a restart.
    reloaded: () => renderHook(() => useCustomCovers()).result.current.customCovers,
    expected: { '/m/电影': '/m/电影/封面.jpg' },
    failure: '保存自定义封面失败:',
  },
  {
    what: 'a recent folder',
    write: () => {
      const { result } = renderHook(() => useFolderHistory());
      act(() => result.current.saveFolderHistory({ path: '/m/电影', rootId: 'r1', addedAt: 7 }));
    },
    reloaded: () => renderHook(() => useFolderHistory()).result.current.folderHistory,
    expected: [{ path: '/m/电影', rootId: 'r1', addedAt: 7 }],
    failure: '保存历史记录失败:',
  },
];

describe.each(flows)(
  '$what saved while storage is full',
  ({ write, reloaded, expected, failure }) => {
    it('survives a reload; the oldest tree made room and nothing else went', () => {
      const storage = fullStorage();
      const removed = vi.spyOn(storage, 'removeItem');
      write();
      expect(reloaded()).toEqual(expected);
      expect(removed.mock.calls).toEqual([[tree('older')]]);
      expect(storage.getItem('someone-else')).toBe('kept');
    });

    it('fails as before, with its console line, once no tree is left to drop', () => {
      installQuotaStorage(10);
      const error = vi.spyOn(console, 'error').mockImplementation(() => {});
      write();
      expect(error).toHaveBeenCalledWith(failure, expect.any(DOMException));
    });
  },
);
