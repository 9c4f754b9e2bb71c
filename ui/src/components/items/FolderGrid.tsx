// SPDX-License-Identifier: MIT
import type { DirectoryNode } from '@/types';
import { FolderTile } from './FolderTile';
import { useStableCallback } from './stable-callback';
import type { ViewMode } from './view-mode';

export interface FolderGridProps {
  folders: DirectoryNode[];
  folderCoverPaths: Record<string, string>;
  viewMode: ViewMode;
  onNavigate: (folder: DirectoryNode) => void;
}

export function FolderGrid({ folders, folderCoverPaths, viewMode, onNavigate }: FolderGridProps) {
  const navigate = useStableCallback(onNavigate);
  // No container at all for an empty list, so no empty grid gap stands above the videos.
  if (folders.length === 0) return null;
  return (
    <div className={`folder-container ${viewMode}`}>
      {folders.map((folder) => (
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
