// SPDX-License-Identifier: MIT
import { useCallback, useRef, useState } from 'react';
import { errorText, invoke } from '@/lib/bridge';
import { setItemMakingRoom } from '@/lib/storage';

export const CUSTOM_COVERS_KEY = 'reel_keeper_custom_folder_covers';

/** Folder path (as the tree writes it) → cover image path (as the cover lookup returned it). */
export type CustomCoverMap = Record<string, string>;

function loadCovers(): CustomCoverMap {
  try {
    const raw = localStorage.getItem(CUSTOM_COVERS_KEY);
    if (raw === null) return {};
    return (JSON.parse(raw) as CustomCoverMap | null) ?? {};
  } catch (err) {
    console.error('加载自定义封面失败:', err);
    return {};
  }
}

export interface CustomCoversState {
  customCovers: CustomCoverMap;
  getCustomCover: (folderPath: string) => Promise<string | null>;
  setCustomCover: (folderPath: string, imagePath: string) => void;
  removeCustomCover: (folderPath: string) => void;
  hasCustomCover: (folderPath: string) => boolean;
}

/** Reads storage, not any instance's copy, and drops a member whose image file is gone. */
export async function getCustomCover(folderPath: string): Promise<string | null> {
  let stored: CustomCoverMap;
  let imagePath: string | undefined;
  try {
    const raw = localStorage.getItem(CUSTOM_COVERS_KEY);
    if (raw === null) return null;
    stored = (JSON.parse(raw) as CustomCoverMap | null) ?? {};
    imagePath = Object.hasOwn(stored, folderPath) ? stored[folderPath] : undefined;
  } catch (err) {
    console.error('读取自定义封面失败:', err);
    return null;
  }
  if (!imagePath) return null;
  try {
    if (await invoke('check_file_exists', { path: imagePath })) return imagePath;
    delete stored[folderPath];
    setItemMakingRoom(CUSTOM_COVERS_KEY, JSON.stringify(stored));
    return null;
  } catch (err) {
    console.error('验证封面路径失败:', errorText(err));
    return imagePath;
  }
}

export function useCustomCovers(): CustomCoversState {
  const [customCovers, setCopyState] = useState<CustomCoverMap>(loadCovers);
  const copy = useRef(customCovers);

  const writeCopy = useCallback((next: CustomCoverMap) => {
    copy.current = next;
    setCopyState(next);
    try {
      setItemMakingRoom(CUSTOM_COVERS_KEY, JSON.stringify(next));
    } catch (err) {
      console.error('保存自定义封面失败:', err);
    }
  }, []);

  const setCustomCover = useCallback(
    (folderPath: string, imagePath: string) =>
      writeCopy({ ...copy.current, [folderPath]: imagePath }),
    [writeCopy],
  );

  const removeCustomCover = useCallback(
    (folderPath: string) => {
      const next = { ...copy.current };
      delete next[folderPath];
      writeCopy(next);
    },
    [writeCopy],
  );

  const hasCustomCover = useCallback(
    (folderPath: string) => Boolean(customCovers[folderPath]),
    [customCovers],
  );

  return { customCovers, getCustomCover, setCustomCover, removeCustomCover, hasCustomCover };
}
