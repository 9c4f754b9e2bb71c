// SPDX-License-Identifier: MIT
// Small record builders for tests: only the fields a test cares about need to be given.
import type { DirectoryNode, RootFolder, VideoInfo } from '@/types';

export function video(path: string, extra: Partial<VideoInfo> = {}): VideoInfo {
  return {
    path,
    name: path.split(/[\\/]/).pop() ?? path,
    size: 1024,
    duration: { secs: 65, nanos: 0 },
    resolution: [1920, 1080],
    codec: 'h264',
    audio_codec: 'aac',
    created_time: { secs_since_epoch: 1_700_000_000, nanos_since_epoch: 0 },
    modified_time: { secs_since_epoch: 1_700_000_000, nanos_since_epoch: 0 },
    container_format: 'MP4',
    frame_rate: 25,
    bit_rate: 1_000_000,
    ...extra,
  };
}

export function dir(
  path: string,
  children: DirectoryNode[] = [],
  videos: VideoInfo[] = [],
  extra: Partial<DirectoryNode> = {},
): DirectoryNode {
  return {
    name: path.split(/[\\/]/).pop() ?? path,
    path,
    is_directory: true,
    children,
    videos,
    cover_count: 0,
    video_count: videos.length + children.reduce((n, c) => n + c.video_count, 0),
    cover_path: null,
    modified_time: null,
    ...extra,
  };
}

export function root(id: string, path: string, name = path.split('/').pop() ?? path): RootFolder {
  return { id, path, name, enabled: true, max_depth: -1, last_scan: null };
}
