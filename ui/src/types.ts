// SPDX-License-Identifier: MIT
// Records exchanged with the native side, in their JSON form (snake_case keys as the native side
// writes them), and the page's own stored records.

export interface Timestamp {
  secs_since_epoch: number;
  nanos_since_epoch: number;
}

export interface Duration {
  secs: number;
  nanos: number;
}

export interface RootFolder {
  id: string;
  path: string;
  name: string;
  enabled: boolean;
  max_depth: number;
  last_scan: string | null;
}

export interface VideoInfo {
  path: string;
  name: string;
  size: number;
  duration: Duration | null;
  resolution: [number, number] | null;
  codec: string | null;
  audio_codec: string | null;
  created_time: Timestamp | null;
  modified_time: Timestamp | null;
  container_format: string;
  frame_rate: number | null;
  bit_rate: number | null;
}

export interface DirectoryNode {
  name: string;
  path: string;
  is_directory: boolean;
  children: DirectoryNode[];
  videos: VideoInfo[];
  cover_count: number;
  video_count: number;
  cover_path: string | null;
  modified_time: Timestamp | null;
}

export type ImageFormat = 'JPG' | 'PNG' | 'BMP' | 'WebP';

export interface CoverInfo {
  path: string;
  name: string;
  size: number;
  format: ImageFormat;
  dimensions: [number, number] | null;
  associated_video: string | null;
}

export type VolumeKey = string;

/** One entry of the recent-folder list ("folderHistory"), newest first. */
export interface HistoryEntry {
  path: string;
  rootId?: string;
  volumeKey?: string;
  addedAt: number;
}

/** Value stored under "rk:dirTree:" + volume key + ":" + root id. */
export interface DirTreeCacheEntry {
  data: DirectoryNode;
  generatedAt: number;
}

/** State object of every browser-history entry the page adds. */
export interface NavigationState {
  rootId: string;
  directoryPath: string;
  breadcrumb: string[];
}
