// SPDX-License-Identifier: MIT
import { useCallback, useRef, useState } from 'react';
import { normalizePath } from '@/lib/format';
import { setItemMakingRoom } from '@/lib/storage';
import type { HistoryEntry } from '@/types';

export const FOLDER_HISTORY_KEY = 'folderHistory';
const MAX_ENTRIES = 3;

/**
 * Reads a parsed "folderHistory" value: an array of entries, or the older array of plain path
 * texts (recognised by its first element), which is turned into entries stamped now. Anything
 * that is not an array is undefined.
 */
function entriesFrom(value: unknown): HistoryEntry[] | undefined {
  if (!Array.isArray(value)) return undefined;
  if (value.length > 0 && typeof value[0] === 'string') {
    const now = Date.now();
    return value.map((path) => ({ path: path as string, addedAt: now }));
  }
  return value as HistoryEntry[];
}

function loadHistory(): HistoryEntry[] {
  try {
    const raw = localStorage.getItem(FOLDER_HISTORY_KEY);
    if (raw === null) return [];
    return entriesFrom(JSON.parse(raw)) ?? [];
  } catch (err) {
    console.error('❌ 加载历史记录失败:', err);
    return [];
  }
}

export interface FolderHistoryState {
  folderHistory: HistoryEntry[];
  saveFolderHistory: (entry: HistoryEntry | string) => void;
  cleanupInvalidHistory: (rootPaths: string[]) => void;
  clearAllHistory: () => void;
}

export function useFolderHistory(): FolderHistoryState {
  const [folderHistory, setFolderHistoryState] = useState<HistoryEntry[]>(loadHistory);
  // The list as it stands now, for saves started from an older render.
  const current = useRef(folderHistory);
  const setFolderHistory = useCallback((list: HistoryEntry[]) => {
    current.current = list;
    setFolderHistoryState(list);
  }, []);

  const saveFolderHistory = useCallback(
    (entry: HistoryEntry | string) => {
      // Storage first: a save made from an older view of the list keeps the previous save.
      let base = current.current;
      try {
        const raw = localStorage.getItem(FOLDER_HISTORY_KEY);
        if (raw !== null) base = entriesFrom(JSON.parse(raw)) ?? base;
      } catch (err) {
        console.error('解析历史记录失败:', err);
      }
      try {
        const given: HistoryEntry =
          typeof entry === 'string' ? { path: entry, addedAt: Date.now() } : entry;
        // Spreading keeps the given key order with the path replaced in place.
        const fresh: HistoryEntry = { ...given, path: normalizePath(given.path) };
        const rest = base.filter((old) => normalizePath(old.path) !== fresh.path);
        const next = [fresh, ...rest].slice(0, MAX_ENTRIES);
        setItemMakingRoom(FOLDER_HISTORY_KEY, JSON.stringify(next));
        setFolderHistory(next);
      } catch (err) {
        console.error('保存历史记录失败:', err);
      }
    },
    [setFolderHistory],
  );

  const cleanupInvalidHistory = useCallback(
    (rootPaths: string[]) => {
      const registered = new Set(rootPaths.map(normalizePath));
      const list = current.current;
      const kept = list.filter((old) => registered.has(normalizePath(old.path)));
      if (kept.length === list.length) {
        console.log('✅ 无需清理，所有历史记录都有效');
        return;
      }
      try {
        setItemMakingRoom(FOLDER_HISTORY_KEY, JSON.stringify(kept));
      } catch (err) {
        console.error('保存历史记录失败:', err);
        return;
      }
      setFolderHistory(kept);
    },
    [setFolderHistory],
  );

  const clearAllHistory = useCallback(() => {
    setFolderHistory([]);
    try {
      localStorage.removeItem(FOLDER_HISTORY_KEY);
    } catch (err) {
      console.error('保存历史记录失败:', err);
    }
  }, [setFolderHistory]);

  return { folderHistory, saveFolderHistory, cleanupInvalidHistory, clearAllHistory };
}
