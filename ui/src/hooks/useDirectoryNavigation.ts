// SPDX-License-Identifier: MIT
import { useCallback, useRef, useState } from 'react';
import { errorText, invoke } from '@/lib/bridge';
import { readTreeCache, treeCacheKey, writeTreeCache } from '@/lib/storage';
import type { DirectoryNode, NavigationState } from '@/types';

interface NavigationView {
  currentDirectory: DirectoryNode | null;
  selectedFolder: string | null;
  breadcrumb: DirectoryNode[];
  isLoading: boolean;
  error: string | null;
  rootDirectory: DirectoryNode | null;
}

const EMPTY_VIEW: NavigationView = {
  currentDirectory: null,
  selectedFolder: null,
  breadcrumb: [],
  isLoading: false,
  error: null,
  rootDirectory: null,
};

export interface DirectoryNavigationState {
  currentDirectory: DirectoryNode | null;
  selectedFolder: string | null;
  breadcrumb: DirectoryNode[];
  isLoading: boolean;
  error: string | null;
  setError: (error: string | null) => void;
  setSelectedFolder: (rootId: string | null) => void;
  scanDirectory: (rootId: string, force?: boolean, setSelected?: boolean) => Promise<void>;
  rescanCurrentFolder: () => Promise<void>;
  navigateToDirectory: (node: DirectoryNode, push?: boolean) => void;
  navigateToBreadcrumb: (index: number, push?: boolean) => void;
  goToRoot: (rootNode?: DirectoryNode | null, push?: boolean) => void;
  clearAllStates: () => void;
  getRootDirectory: () => DirectoryNode | null;
  hydrateFromCache: (volumeKey: string, rootId: string) => Promise<boolean>;
}

function pushHistory(state: NavigationState, fragment: string): void {
  window.history.pushState(state, '', `#${fragment}`);
}

export function useDirectoryNavigation(): DirectoryNavigationState {
  const [view, setView] = useState<NavigationView>(EMPTY_VIEW);
  // Operations read the view as it stands now: replies and history events arrive long after the
  // render whose handlers they run.
  const live = useRef(view);
  const update = useCallback((change: Partial<NavigationView>) => {
    live.current = { ...live.current, ...change };
    setView(live.current);
  }, []);

  const setError = useCallback((error: string | null) => update({ error }), [update]);
  const setSelectedFolder = useCallback(
    (selectedFolder: string | null) => update({ selectedFolder }),
    [update],
  );

  const showTree = useCallback(
    (tree: DirectoryNode, rootId: string, setSelected: boolean) =>
      update({
        currentDirectory: tree,
        rootDirectory: tree,
        breadcrumb: [],
        ...(setSelected ? { selectedFolder: rootId } : {}),
      }),
    [update],
  );

  const hydrateFromCache = useCallback(
    async (volumeKey: string, rootId: string) => {
      const shownBefore = live.current.currentDirectory;
      const tree = await readTreeCache(treeCacheKey(volumeKey, rootId));
      // Reading a stored tree takes a moment: a directory that was put on show meanwhile (a scan
      // that answered first) is newer than the cache.
      if (!tree || live.current.currentDirectory !== shownBefore) return false;
      showTree(tree, rootId, true);
      return true;
    },
    [showTree],
  );

  const scanDirectory = useCallback(
    async (rootId: string, force = true, setSelected = true) => {
      update({ isLoading: true, error: null });
      try {
        let cacheKey: string | undefined;
        try {
          cacheKey = treeCacheKey(await invoke('get_volume_key', { rootId }), rootId);
        } catch {
          // Without a volume key this run neither reads nor writes the cache.
        }
        if (cacheKey !== undefined) {
          const cached = await readTreeCache(cacheKey);
          if (cached) {
            console.debug('[ReelKeeper] 缓存命中', { cacheKey });
            showTree(cached, rootId, setSelected);
            if (!force) return;
          }
        }
        let tree: DirectoryNode;
        try {
          tree = await invoke('scan_directory', { rootId });
        } catch (err) {
          console.error('扫描目录失败:', errorText(err));
          update({ error: '扫描目录失败' });
          return;
        }
        // Compressing a big tree takes a moment, which neither the view nor the caller waits
        // for: the scan has ended when its tree is on show.
        const writtenKey = cacheKey;
        if (writtenKey !== undefined) {
          void writeTreeCache(writtenKey, tree).then((stored) => {
            if (stored) console.debug('[ReelKeeper] 缓存写入', { cacheKey: writtenKey });
          });
        }
        showTree(tree, rootId, setSelected);
      } finally {
        // Overlapping scans are not serialised: the first one to end clears the flag.
        update({ isLoading: false });
      }
    },
    [showTree, update],
  );

  const rescanCurrentFolder = useCallback(async () => {
    const { currentDirectory, selectedFolder: rootId } = live.current;
    if (!currentDirectory || !rootId) return;
    let tree: DirectoryNode;
    try {
      await invoke('rescan_directory', { rootId });
      tree = await invoke('scan_directory', { rootId });
    } catch (err) {
      console.error('重新扫描文件夹失败:', errorText(err));
      update({ error: '重新扫描文件夹失败' });
      throw err;
    }
    console.log('updatedDirectory', tree);
    // A rescan always shows the new root, whatever directory was shown before.
    update({ currentDirectory: tree, rootDirectory: tree, breadcrumb: [], error: null });
    try {
      void writeTreeCache(treeCacheKey(await invoke('get_volume_key', { rootId }), rootId), tree);
    } catch {
      // The cache only spares the next start a scan.
    }
  }, [update]);

  /** Shows `node` with the breadcrumb that ends at it; with `push`, the move is a history entry. */
  const moveTo = useCallback(
    (node: DirectoryNode, breadcrumb: DirectoryNode[], push: boolean) => {
      const { selectedFolder } = live.current;
      update({ currentDirectory: node, breadcrumb });
      if (push && selectedFolder) {
        pushHistory(
          {
            rootId: selectedFolder,
            directoryPath: node.path,
            breadcrumb: breadcrumb.map((n) => n.path),
          },
          node.path,
        );
      }
    },
    [update],
  );

  const navigateToDirectory = useCallback(
    (node: DirectoryNode, push = true) => {
      const { breadcrumb } = live.current;
      const inTrail = breadcrumb.some((crumb) => crumb.path === node.path);
      moveTo(node, inTrail ? breadcrumb : [...breadcrumb, node], push);
    },
    [moveTo],
  );

  const navigateToBreadcrumb = useCallback(
    (index: number, push = true) => {
      const { breadcrumb } = live.current;
      const node = breadcrumb[index];
      if (node) moveTo(node, breadcrumb.slice(0, index + 1), push);
    },
    [moveTo],
  );

  const goToRoot = useCallback(
    (rootNode?: DirectoryNode | null, push = true) => {
      console.log('goToRoot', rootNode);
      const { selectedFolder } = live.current;
      if (!selectedFolder) return;
      if (rootNode) {
        update({ currentDirectory: rootNode, breadcrumb: [] });
      } else {
        void scanDirectory(selectedFolder);
        update({ breadcrumb: [] });
      }
      if (push) {
        pushHistory(
          { rootId: selectedFolder, directoryPath: rootNode?.path ?? '', breadcrumb: [] },
          'root',
        );
      }
    },
    [scanDirectory, update],
  );

  const getRootDirectory = useCallback(() => {
    const { rootDirectory, currentDirectory, breadcrumb } = live.current;
    if (rootDirectory) return rootDirectory;
    return breadcrumb.length === 0 ? currentDirectory : null;
  }, []);

  const clearAllStates = useCallback(() => update({ ...EMPTY_VIEW }), [update]);

  return {
    currentDirectory: view.currentDirectory,
    selectedFolder: view.selectedFolder,
    breadcrumb: view.breadcrumb,
    isLoading: view.isLoading,
    error: view.error,
    setError,
    setSelectedFolder,
    scanDirectory,
    rescanCurrentFolder,
    navigateToDirectory,
    navigateToBreadcrumb,
    goToRoot,
    clearAllStates,
    getRootDirectory,
    hydrateFromCache,
  };
}
