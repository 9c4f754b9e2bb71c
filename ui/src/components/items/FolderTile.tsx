// SPDX-License-Identifier: MIT
import { memo } from 'react';
import { HardDrive } from 'lucide-react';
import { pressable } from '@/components/ui/pressable';
import { formatTimestamp } from '@/lib/format';
import type { DirectoryNode } from '@/types';
import type { ViewMode } from './view-mode';
import { PLACEHOLDER_COVER, fallBackToPlaceholder } from './placeholder';

export interface FolderTileProps {
  folder: DirectoryNode;
  coverPath?: string;
  viewMode: ViewMode;
  onNavigate: (folder: DirectoryNode) => void;
}

// Memoised like the video cards: only a tile whose folder, cover or mode changed is drawn again.
export const FolderTile = memo(function FolderTile({
  folder,
  coverPath,
  viewMode,
  onNavigate,
}: FolderTileProps) {
  const videoCount = folder.videos?.length ?? 0;
  const childCount = folder.children?.length ?? 0;
  const isList = viewMode === 'list';
  const time = folder.modified_time ? (
    <span className="folder-stats">{formatTimestamp(folder.modified_time)}</span>
  ) : null;
  const name = (
    <div className="folder-icon-name">
      <HardDrive className="w-4 h-4 text-primary" />
      <h4 className="folder-name">{folder.name}</h4>
    </div>
  );

  return (
    <div className={isList ? 'directory-node list-mode' : 'directory-node'}>
      <div
        className="folder-node clickable"
        title={`进入 ${folder.name} 文件夹`}
        onClick={() => onNavigate(folder)}
        {...pressable}
      >
        {!isList && (
          <div className="folder-cover">
            <img
              src={coverPath || PLACEHOLDER_COVER}
              alt={`${folder.name} 封面`}
              onError={coverPath ? fallBackToPlaceholder : undefined}
            />
          </div>
        )}
        <div className="folder-info">
          {name}
          {isList ? (
            <div className="folder-stats">
              {videoCount > 0 && <span className="folder-video-count">{videoCount} 视频</span>}
              {childCount > 0 && <span className="folder-cover-count">{childCount} 子文件夹</span>}
              {time}
            </div>
          ) : (
            <>
              <div className="folder-stats">
                {videoCount > 0 && <span className="folder-video-count">{videoCount} 视频</span>}
                {childCount > 0 && (
                  <span className="folder-video-count">{childCount} 子文件夹</span>
                )}
              </div>
              {time}
            </>
          )}
        </div>
      </div>
    </div>
  );
});
