// SPDX-License-Identifier: MIT
import { useEffect, useMemo, useState } from 'react';
import { FolderOpen, RefreshCw, Search } from 'lucide-react';
import { FolderGrid } from '@/components/items/FolderGrid';
import { VideoGrid } from '@/components/items/VideoGrid';
import type { ViewMode } from '@/components/items/view-mode';
import { GridPatternBackground } from '@/components/layout/GridPatternBackground';
import { Input } from '@/components/ui/input';
import { RainbowButton } from '@/components/ui/rainbow-button';
import {
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
} from '@/components/ui/select';
import type { CoverMap } from '@/hooks/useCoverPaths';
import { scanProgressText } from '@/hooks/useScanProgress';
import { useSystemActions } from '@/hooks/useSystemActions';
import type { DirectoryNode, VideoInfo } from '@/types';
import { Breadcrumb } from './Breadcrumb';
import {
  SORT_BY_MODIFIED,
  SORT_BY_NAME,
  prepareNamesWhenIdle,
  searchAndSort,
} from './filter-items';
import { ViewControls } from './ViewControls';

export interface MainContentProps {
  selectedFolder: string | null;
  rootFolderName: string;
  currentDirectory: DirectoryNode | null;
  breadcrumb: DirectoryNode[];
  isLoading: boolean;
  /** The running scan's count of described videos, or null when none is shown. */
  scanProgress?: number | null;
  coverPaths: CoverMap;
  folderCoverPaths: CoverMap;
  onGoToRoot: () => void;
  onNavigateToBreadcrumb: (index: number) => void;
  onNavigateToDirectory: (directory: DirectoryNode) => void;
  onRescanCurrentFolder: () => void;
  onPlayVideo: (path: string) => void;
  onPreviewVideo: (video: VideoInfo, list: VideoInfo[]) => void;
  onSetAsCover: (videoPath: string, folderPath: string) => void;
}

export function MainContent(props: MainContentProps) {
  const { currentDirectory } = props;
  const [viewMode, setViewMode] = useState<ViewMode>('grid');
  const [sortKeyPath, setSortKeyPath] = useState<string[]>(SORT_BY_NAME);
  const [searchText, setSearchText] = useState('');
  // The scrolling pane, in which the tiles and cards are windowed.
  const [body, setBody] = useState<HTMLDivElement | null>(null);
  const { openFolder } = useSystemActions();
  const progress =
    props.scanProgress == null ? null : (
      <p className="scan-progress" role="status">
        {scanProgressText(props.scanProgress)}
      </p>
    );
  // Worked out again only when the directory, the search text or the sort changes: a cover map
  // or another update of the pane leaves a folder of thousands unsorted and unsearched. The lists
  // were sorted in place the first time, so what later readers see is unchanged.
  const sortKey = sortKeyPath.join(',');
  const children = currentDirectory?.children;
  const directoryVideos = currentDirectory?.videos;
  const folders = useMemo(
    () => (children ? searchAndSort(children, searchText, sortKey.split(',')) : []),
    [children, searchText, sortKey],
  );
  const videos = useMemo(
    () => (directoryVideos ? searchAndSort(directoryVideos, searchText, sortKey.split(',')) : []),
    [directoryVideos, searchText, sortKey],
  );
  // The names of a directory just shown are made ready for searching while the page is idle.
  useEffect(() => {
    const stops = [children, directoryVideos].map((list) => prepareNamesWhenIdle(list ?? []));
    return () => stops.forEach((stop) => stop());
  }, [children, directoryVideos]);

  if (props.isLoading) {
    return (
      <main className="main-content">
        <div className="loading-container">
          <div className="loading-spinner" />
          <p>加载中...</p>
          {progress}
        </div>
      </main>
    );
  }

  const handleOpenFolder = async () => {
    if (!currentDirectory) return;
    try {
      await openFolder(currentDirectory.path);
    } catch (err) {
      console.error('无法打开文件夹:', err);
    }
  };

  return (
    <main className="main-content">
      <div className="absolute inset-0 -z-10">
        <GridPatternBackground
          numSquares={20}
          maxOpacity={0.05}
          duration={4}
          className="opacity-30"
        />
      </div>
      <div className="content-header">
        <div className="header-left">
          <Breadcrumb
            selectedFolder={props.selectedFolder}
            rootFolderName={props.rootFolderName}
            breadcrumb={props.breadcrumb}
            onGoToRoot={props.onGoToRoot}
            onNavigateToBreadcrumb={props.onNavigateToBreadcrumb}
          />
        </div>
        <ViewControls viewMode={viewMode} onViewModeChange={setViewMode} />
      </div>
      <div className="content-body" ref={setBody}>
        {currentDirectory === null ? (
          <div className="empty-state">
            <h3>文件夹为空</h3>
            <p>该文件夹中没有找到视频文件</p>
            <button
              type="button"
              className="scan-btn"
              onClick={() => props.onRescanCurrentFolder()}
            >
              重新扫描
            </button>
          </div>
        ) : (
          <>
            <div className="filter-container">
              <div className="search-container">
                <div className="search-input-wrapper">
                  <Search size={16} className="search-icon" />
                  <Input
                    type="text"
                    className="search-input"
                    placeholder="搜索文件夹或视频名称..."
                    value={searchText}
                    onChange={(event) => setSearchText(event.target.value)}
                  />
                </div>
              </div>
              <div className="sort-container">
                <Select
                  value={sortKeyPath.join(',')}
                  onValueChange={(value) => setSortKeyPath(value.split(','))}
                >
                  <SelectTrigger className="w-[180px]">
                    <SelectValue placeholder="选择排序方式" />
                  </SelectTrigger>
                  <SelectContent>
                    <SelectItem value={SORT_BY_NAME.join(',')}>按名称排序</SelectItem>
                    <SelectItem value={SORT_BY_MODIFIED.join(',')}>按修改时间排序</SelectItem>
                  </SelectContent>
                </Select>
              </div>
              <div className="action-buttons">
                <RainbowButton
                  className="open-folder-btn"
                  title="在系统文件管理器中打开此文件夹"
                  onClick={() => void handleOpenFolder()}
                >
                  <FolderOpen size={16} />
                  打开文件夹
                </RainbowButton>
                <RainbowButton
                  className="rescan-btn"
                  title="重新扫描当前文件夹"
                  onClick={() => props.onRescanCurrentFolder()}
                >
                  <RefreshCw size={16} />
                  重新扫描
                </RainbowButton>
              </div>
            </div>
            <div className="current-directory-info">
              <div className="directory-info-content">
                <p>
                  包含 {currentDirectory.videos?.length ?? 0} 个视频文件，
                  {currentDirectory.children?.length ?? 0} 个文件夹
                </p>
                {/* A rescan keeps the old view; only its count shows that it runs. */}
                {progress}
              </div>
            </div>
            <FolderGrid
              folders={folders}
              folderCoverPaths={props.folderCoverPaths}
              viewMode={viewMode}
              onNavigate={props.onNavigateToDirectory}
              scrollParent={body}
            />
            <VideoGrid
              videos={videos}
              coverPaths={props.coverPaths}
              viewMode={viewMode}
              currentFolderPath={currentDirectory.path}
              onPlay={props.onPlayVideo}
              // The list is worked out again at the click, as the pane shows it then.
              onPreview={(video) =>
                props.onPreviewVideo(
                  video,
                  searchAndSort(currentDirectory.videos, searchText, sortKeyPath),
                )
              }
              onSetAsCover={props.onSetAsCover}
              scrollParent={body}
            />
          </>
        )}
      </div>
    </main>
  );
}
