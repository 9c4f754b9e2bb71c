// SPDX-License-Identifier: MIT
import { formatDuration, formatFileSize, formatTimestamp } from '@/lib/format';
import type { VideoInfo } from '@/types';

interface ChipClasses {
  size: string;
  resolution: string;
  duration: string;
  format: string;
  time: string;
}

const GRID_CLASSES: ChipClasses = {
  size: 'video-size',
  resolution: 'video-resolution',
  duration: 'video-duration',
  format: 'video-container-format',
  time: 'video-size',
};

const LIST_CLASSES: ChipClasses = {
  size: 'folder-video-count',
  resolution: 'folder-cover-count',
  duration: 'folder-cover-count',
  format: 'folder-cover-count',
  time: 'folder-cover-count',
};

/** The chips of a video: size always, the probe values only when the probe gave them. */
export function VideoMeta({ video, list }: { video: VideoInfo; list: boolean }) {
  const classes = list ? LIST_CLASSES : GRID_CLASSES;
  const secs = video.modified_time?.secs_since_epoch;
  return (
    <>
      <span className={classes.size}>{formatFileSize(video.size)}</span>
      {video.resolution && (
        <span className={classes.resolution}>
          {video.resolution[0]}x{video.resolution[1]}
        </span>
      )}
      {video.duration && (
        <span
          className={classes.duration}
          title={`${video.duration.secs}秒 ${video.duration.nanos}纳秒`}
        >
          {formatDuration(video.duration)}
        </span>
      )}
      {video.container_format && <span className={classes.format}>{video.container_format}</span>}
      {video.modified_time && secs ? (
        <span className={classes.time}>{formatTimestamp(video.modified_time)}</span>
      ) : null}
    </>
  );
}
