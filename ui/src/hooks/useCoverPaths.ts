// SPDX-License-Identifier: MIT
import { useCallback, useRef, useState } from 'react';
import { errorText, invoke } from '@/lib/bridge';
import { useCustomCovers } from '@/hooks/useCustomCovers';
import type { DirectoryNode } from '@/types';

export const PLACEHOLDER_COVER = '/placeholder-cover.jpg';

/** Path → image source (a data URL, or the placeholder for video covers). */
export type CoverMap = Record<string, string>;

export interface CoverPathsState {
  coverPaths: CoverMap;
  folderCoverPaths: CoverMap;
  lastLoadedPath: string;
  loadCoverPaths: (directory: DirectoryNode) => Promise<void>;
  loadFolderCoverPaths: (directory: DirectoryNode) => Promise<void>;
  refreshCovers: (directory: DirectoryNode) => Promise<void>;
  clearAllCovers: () => void;
  invalidateCache: () => void;
}

async function videoCover(videoPath: string): Promise<string> {
  let imagePath: string | null;
  try {
    imagePath = await invoke('find_cover_for_video', { videoPath });
  } catch (err) {
    console.log('❌ 查找封面失败:', errorText(err));
    return PLACEHOLDER_COVER;
  }
  if (!imagePath) {
    console.log('❌ 未找到封面，使用默认封面');
    return PLACEHOLDER_COVER;
  }
  try {
    return await invoke('read_image_as_base64', { imagePath });
  } catch (err) {
    console.log('❌ 读取图片失败:', errorText(err));
    return PLACEHOLDER_COVER;
  }
}

// A folder's own custom cover first; then only its first video's cover; a folder without videos
// descends into its sub-folders in order and takes the first cover found.
async function folderCover(
  folder: DirectoryNode,
  getCustomCover: (folderPath: string) => Promise<string | null>,
): Promise<string | undefined> {
  const custom = await getCustomCover(folder.path);
  if (custom) {
    try {
      const url = await invoke('read_image_as_base64', { imagePath: custom });
      console.log(`✅ 使用自定义封面: ${folder.path}`);
      return url;
    } catch (err) {
      console.log('❌ 读取自定义封面失败:', errorText(err));
    }
  }
  const first = folder.videos[0];
  if (first) {
    let imagePath: string | null;
    try {
      imagePath = await invoke('find_cover_for_video', { videoPath: first.path });
    } catch (err) {
      console.log('❌ 查找文件夹封面失败:', errorText(err));
      return undefined;
    }
    if (!imagePath) return undefined;
    try {
      return await invoke('read_image_as_base64', { imagePath });
    } catch (err) {
      console.log('❌ 读取文件夹封面图片失败:', errorText(err));
      return undefined;
    }
  }
  for (const child of folder.children) {
    const found = await folderCover(child, getCustomCover);
    if (found) return found;
  }
  return undefined;
}

export function useCoverPaths(): CoverPathsState {
  const { getCustomCover } = useCustomCovers();
  const [coverPaths, setCoverPaths] = useState<CoverMap>({});
  const [folderCoverPaths, setFolderCoverPaths] = useState<CoverMap>({});
  const [lastLoadedPath, setLastLoadedState] = useState('');
  const lastLoaded = useRef('');
  const setLastLoadedPath = useCallback((path: string) => {
    lastLoaded.current = path;
    setLastLoadedState(path);
  }, []);

  const loadVideos = useCallback(
    async (directory: DirectoryNode, skipLoaded: boolean) => {
      if (skipLoaded && directory.path === lastLoaded.current) return;
      const next: CoverMap = {};
      for (const video of directory.videos) {
        next[video.path] = await videoCover(video.path);
      }
      // A directory's covers appear together, never one by one.
      setCoverPaths(next);
      setLastLoadedPath(directory.path);
    },
    [setLastLoadedPath],
  );

  const loadFolders = useCallback(
    async (directory: DirectoryNode, skipLoaded: boolean) => {
      if (skipLoaded && directory.path === lastLoaded.current) return;
      const next: CoverMap = {};
      for (const child of directory.children) {
        const found = await folderCover(child, getCustomCover);
        if (found) next[child.path] = found;
      }
      setFolderCoverPaths(next);
    },
    [getCustomCover],
  );

  const loadCoverPaths = useCallback((d: DirectoryNode) => loadVideos(d, true), [loadVideos]);
  const loadFolderCoverPaths = useCallback(
    (d: DirectoryNode) => loadFolders(d, true),
    [loadFolders],
  );

  const refreshCovers = useCallback(
    async (directory: DirectoryNode) => {
      setLastLoadedPath('');
      await loadVideos(directory, false);
      await loadFolders(directory, false);
    },
    [loadFolders, loadVideos, setLastLoadedPath],
  );

  const clearAllCovers = useCallback(() => {
    setCoverPaths({});
    setFolderCoverPaths({});
    setLastLoadedPath('');
  }, [setLastLoadedPath]);

  const invalidateCache = useCallback(() => setLastLoadedPath(''), [setLastLoadedPath]);

  return {
    coverPaths,
    folderCoverPaths,
    lastLoadedPath,
    loadCoverPaths,
    loadFolderCoverPaths,
    refreshCovers,
    clearAllCovers,
    invalidateCache,
  };
}
