// SPDX-License-Identifier: MIT
import type { DirectoryNode } from '@/types';
import { FolderTile } from './FolderTile';
import { useStableCallback } from './stable-callback';
import { useGridWindow } from './use-grid-window';
import type { ViewMode } from './view-mode';

export interface FolderGridProps {
  folders: DirectoryNode[];
  folderCoverPaths: Record<string, string>;
  viewMode: ViewMode;
  onNavigate: (folder: DirectoryNode) => void;
  /** The pane that scrolls the tiles: only those near its view are drawn. Without it, all. */
  scrollParent?: HTMLElement | null;
}

export function FolderGrid({
  folders,
  folderCoverPaths,
  viewMode,
  onNavigate,
  scrollParent,
}: FolderGridProps) {
  const navigate = useStableCallback(onNavigate);
  const { attach, first, last, containerProps } = useGridWindow(
    folders.length,
    viewMode,
    scrollParent,
  );
  // No container at all for an empty list, so no empty grid gap stands above the videos.
  if (folders.length === 0) return null;
  return (
    <div ref={attach} className={`folder-container ${viewMode}`} {...containerProps}>
      {folders.slice(first, last).map((folder) => (
        <FolderTile
          key={folder.path}
          folder={folder}
          coverPath={folderCoverPaths[folder.path]}
          viewMode={viewMode}
          onNavigate={navigate}
        />
      ))}
    </div>
  );
}
