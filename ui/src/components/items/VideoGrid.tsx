// SPDX-License-Identifier: MIT
import type { VideoInfo } from '@/types';
import { PLACEHOLDER_COVER } from './placeholder';
import { useStableCallback } from './stable-callback';
import { useGridWindow } from './use-grid-window';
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
  /** The pane that scrolls the grid: only the cards near its view are drawn. Without it, all. */
  scrollParent?: HTMLElement | null;
}

export function VideoGrid({
  videos,
  coverPaths,
  viewMode,
  currentFolderPath,
  onPlay,
  onPreview,
  onSetAsCover,
  scrollParent,
}: VideoGridProps) {
  const play = useStableCallback(onPlay);
  const preview = useStableCallback(onPreview);
  const setAsCover = useStableCallback((videoPath: string, folderPath: string) =>
    onSetAsCover?.(videoPath, folderPath),
  );
  const { attach, first, last, containerProps } = useGridWindow(
    videos.length,
    viewMode,
    scrollParent,
  );
  if (videos.length === 0) return null;
  // Keyed by the path alone (unique within a directory): with the index in the key, a search or
  // a sort gave most cards a new key, and a folder of thousands remounted all of them.
  return (
    <div ref={attach} className={`folder-container ${viewMode}`} {...containerProps}>
      {videos.slice(first, last).map((video) => (
        <VideoCard
          key={video.path}
          video={video}
          coverPath={coverPaths[video.path] ?? PLACEHOLDER_COVER}
          viewMode={viewMode}
          currentFolderPath={currentFolderPath}
          onPlay={play}
          onPreview={preview}
          onSetAsCover={onSetAsCover ? setAsCover : undefined}
        />
      ))}
    </div>
  );
}
