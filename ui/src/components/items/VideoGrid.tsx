// SPDX-License-Identifier: MIT
import type { VideoInfo } from '@/types';
import { PLACEHOLDER_COVER } from './placeholder';
import { VideoCard } from './VideoCard';
import type { ViewMode } from './view-mode';

export interface VideoGridProps {
  videos: VideoInfo[];
  coverPaths: Record<string, string>;
  viewMode: ViewMode;
  currentFolderPath: string;
  onPlay: (path: string) => void;
  onPreview: (video: VideoInfo) => void;
  onSetAsCover?: (videoPath: string, folderPath: string) => void;
}

export function VideoGrid({
  videos,
  coverPaths,
  viewMode,
  currentFolderPath,
  onPlay,
  onPreview,
  onSetAsCover,
}: VideoGridProps) {
  if (videos.length === 0) return null;
  return (
    <div className={`folder-container ${viewMode}`}>
      {videos.map((video, index) => (
        <VideoCard
          key={`${video.path}-${index}`}
          video={video}
          coverPath={coverPaths[video.path] ?? PLACEHOLDER_COVER}
          viewMode={viewMode}
          currentFolderPath={currentFolderPath}
          onPlay={onPlay}
          onPreview={onPreview}
          onSetAsCover={onSetAsCover}
        />
      ))}
    </div>
  );
}
