// SPDX-License-Identifier: MIT
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText, invoke } from '@/lib/bridge';
import { normalizePath } from '@/lib/format';
import type { RootFolder } from '@/types';

export interface RootFoldersState {
  rootFolders: RootFolder[];
  isLoading: boolean;
  error: string | null;
  clearError: () => void;
  loadRootFolders: () => Promise<void>;
  addRootFolder: (path: string, name: string) => Promise<string>;
  removeRootFolder: (id: string) => Promise<void>;
  isPathExists: (path: string) => boolean;
  findFolderById: (id: string) => RootFolder | undefined;
}

export function useRootFolders(): RootFoldersState {
  const [rootFolders, setRootFolderState] = useState<RootFolder[]>([]);
  // The list as it stands right now, so that each reply changes the latest list, not the one of
  // the render that started the call.
  const current = useRef<RootFolder[]>([]);
  const setRootFolders = useCallback(
    (next: RootFolder[] | ((list: RootFolder[]) => RootFolder[])) => {
      current.current = typeof next === 'function' ? next(current.current) : next;
      setRootFolderState(current.current);
    },
    [],
  );
  const [isLoading, setIsLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);

  const loadRootFolders = useCallback(async () => {
    setIsLoading(true);
    setError(null);
    try {
      setRootFolders(await invoke('get_root_folders'));
    } catch (err) {
      console.error('加载根文件夹失败:', errorText(err));
      setError('加载根文件夹失败');
    } finally {
      setIsLoading(false);
    }
  }, [setRootFolders]);

  const addRootFolder = useCallback(
    async (path: string, name: string) => {
      setError(null);
      let id: string;
      try {
        id = await invoke('add_root_folder_deterministic', { path, name });
      } catch (err) {
        const cause = errorText(err);
        console.error('添加根文件夹失败:', cause);
        throw new Error(`添加根文件夹失败: ${cause}`);
      }
      // Additions that finish in either order all end up listed; a second one of an id is skipped.
      setRootFolders((list) => {
        if (list.some((folder) => folder.id === id)) {
          console.log('根文件夹已存在，跳过添加:', path);
          return list;
        }
        return [...list, { id, path, name, enabled: true, max_depth: 0, last_scan: null }];
      });
      return id;
    },
    [setRootFolders],
  );

  const removeRootFolder = useCallback(
    async (id: string) => {
      try {
        await invoke('remove_root_folder', { id });
      } catch (err) {
        const cause = errorText(err);
        console.error('删除根文件夹失败:', cause);
        throw new Error(`删除根文件夹失败: ${cause}`);
      }
      setRootFolders((list) => list.filter((folder) => folder.id !== id));
    },
    [setRootFolders],
  );

  const isPathExists = useCallback(
    (path: string) => {
      const wanted = normalizePath(path);
      return rootFolders.some((folder) => normalizePath(folder.path) === wanted);
    },
    [rootFolders],
  );

  const findFolderById = useCallback(
    (id: string) => rootFolders.find((folder) => folder.id === id),
    [rootFolders],
  );

  const clearError = useCallback(() => setError(null), []);

  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void loadRootFolders();
  }, [loadRootFolders]);

  return {
    rootFolders,
    isLoading,
    error,
    clearError,
    loadRootFolders,
    addRootFolder,
    removeRootFolder,
    isPathExists,
    findFolderById,
  };
}
