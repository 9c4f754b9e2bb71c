// SPDX-License-Identifier: MIT
import { memo, type SyntheticEvent } from 'react';
import { pressable } from '@/components/ui/pressable';
import type { VideoInfo } from '@/types';
import { EyeIcon, ImageIcon, PlayIcon } from './card-icons';
import { CoverLens } from './CoverLens';
import { fallBackToPlaceholder } from './placeholder';
import { videoTitle } from './video-title';
import { VideoMeta } from './VideoMeta';
import type { ViewMode } from './view-mode';

export interface VideoCardProps {
  video: VideoInfo;
  coverPath: string;
  viewMode: ViewMode;
  currentFolderPath: string;
  onPlay: (path: string) => void;
  onPreview: (video: VideoInfo) => void;
  onSetAsCover?: (videoPath: string, folderPath: string) => void;
}

function onCoverError(event: SyntheticEvent<HTMLImageElement>) {
  const failed = fallBackToPlaceholder(event);
  if (failed !== null) console.log('❌ 封面加载失败:', failed, '，使用默认封面');
}

// Memoised: a search, a sort or new covers draw again only the cards whose video, cover or mode
// changed; the grid gives callbacks that keep their identity.
export const VideoCard = memo(function VideoCard({
  video,
  coverPath,
  viewMode,
  currentFolderPath,
  onPlay,
  onPreview,
  onSetAsCover,
}: VideoCardProps) {
  const title = videoTitle(video.name);

  if (viewMode === 'list') {
    return (
      <div className="video-card list-mode">
        {/* The whole row plays on a click. Its keyboard stop is the row's text, not the row,
            so that the preview and play buttons beside it are not nested in another button;
            its click reaches the row's handler. */}
        <div
          className="folder-node clickable"
          title={`播放 ${video.name}`}
          onClick={() => onPlay(video.path)}
        >
          <div className="folder-info" aria-label={`播放 ${video.name}`} {...pressable}>
            <div className="folder-icon-name">
              <div className="video-icon">🎬</div>
              <div className="folder-name">{title}</div>
            </div>
            <div className="folder-stats">
              <VideoMeta video={video} list />
            </div>
          </div>
          <div className="folder-arrow">
            <div className="video-actions-list">
              <button
                type="button"
                className="action-btn preview-btn"
                title="预览视频"
                onClick={(event) => {
                  event.stopPropagation();
                  onPreview(video);
                }}
              >
                <EyeIcon />
              </button>
              <button
                type="button"
                className="action-btn play-btn"
                title="播放视频"
                onClick={(event) => {
                  event.stopPropagation();
                  onPlay(video.path);
                }}
              >
                <PlayIcon />
              </button>
            </div>
          </div>
        </div>
      </div>
    );
  }

  return (
    <div className="video-card">
      <div className="video-cover">
        <CoverLens zoomFactor={1.5} lensSize={150}>
          <img src={coverPath} alt={video.name} onError={onCoverError} />
        </CoverLens>
        <div className="video-button-group">
          <button
            type="button"
            className="video-action-btn play-action-btn"
            title="播放视频"
            onClick={() => onPlay(video.path)}
          >
            <PlayIcon />
            播放
          </button>
          <button
            type="button"
            className="video-action-btn preview-action-btn"
            title="预览视频"
            onClick={() => onPreview(video)}
          >
            <EyeIcon />
            预览
          </button>
          {onSetAsCover && currentFolderPath !== '' && (
            <button
              type="button"
              className="video-action-btn set-cover-action-btn"
              title="将此视频的封面设为文件夹封面"
              onClick={() => onSetAsCover(video.path, currentFolderPath)}
            >
              <ImageIcon />
              设为封面
            </button>
          )}
        </div>
      </div>
      <div className="video-info">
        <h4 className="video-title" title={video.name}>
          {title}
        </h4>
        <div className="video-meta">
          <VideoMeta video={video} list={false} />
        </div>
      </div>
    </div>
  );
});
