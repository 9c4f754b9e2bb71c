// SPDX-License-Identifier: MIT
import { useCallback, useEffect, useRef, useState } from 'react';
import { PLACEHOLDER_COVER } from '@/components/items/placeholder';
import { DotBackground } from '@/components/layout/DotBackground';
import { Sidebar } from '@/components/layout/Sidebar';
import { MainContent } from '@/components/main/MainContent';
import { AddFolderModal } from '@/components/overlays/AddFolderModal';
import { CoverPreviewModal } from '@/components/overlays/CoverPreviewModal';
import { Toast } from '@/components/overlays/Toast';
import { useCoverPaths } from '@/hooks/useCoverPaths';
import { useCustomCovers } from '@/hooks/useCustomCovers';
import { useDirectoryNavigation } from '@/hooks/useDirectoryNavigation';
import { useFolderHistory } from '@/hooks/useFolderHistory';
import { useRootFolders } from '@/hooks/useRootFolders';
import { useScanProgress } from '@/hooks/useScanProgress';
import { useSystemActions } from '@/hooks/useSystemActions';
import { errorText, hasNativeShell, invoke } from '@/lib/bridge';
import { lastPathSegment, normalizePath } from '@/lib/format';
import type { DirectoryNode, HistoryEntry, NavigationState, RootFolder, VideoInfo } from '@/types';

interface PreviewState {
  isOpen: boolean;
  imageSrc: string;
  title: string;
  list: VideoInfo[];
  index: number;
}

const CLOSED_PREVIEW: PreviewState = { isOpen: false, imageSrc: '', title: '', list: [], index: 0 };

// Frozen so that no caller can widen the picker to files or several folders.
const PICKER_OPTIONS = Object.freeze({ directory: true, multiple: false });

function chooseFolder(): Promise<string | null> {
  return invoke('plugin:dialog|open', { options: PICKER_OPTIONS });
}

/** Depth first, each node before its children, children in list order. */
function findNode(node: DirectoryNode, path: string): DirectoryNode | undefined {
  if (node.path === path) return node;
  for (const child of node.children ?? []) {
    const found = findNode(child, path);
    if (found) return found;
  }
  return undefined;
}

/**
 * The directory with its own lists copied, for the cover loads: the pane sorts the directory's
 * lists in place on every drawing, and a list reordered under a running walk would skip entries.
 */
function snapshotOf(directory: DirectoryNode): DirectoryNode {
  return {
    ...directory,
    children: [...(directory.children ?? [])],
    videos: [...(directory.videos ?? [])],
  };
}

function rootWithPath(roots: RootFolder[], path: string): RootFolder | undefined {
  const wanted = normalizePath(path);
  return roots.find((root) => normalizePath(root.path) === wanted);
}

export default function App() {
  const roots = useRootFolders();
  const { playVideo } = useSystemActions();
  const history = useFolderHistory();
  const nav = useDirectoryNavigation();
  const covers = useCoverPaths();
  // The set-as-cover flow writes through a copy of the custom covers of its own; the cover
  // loader reads storage.
  const { setCustomCover } = useCustomCovers();

  const [isAddOpen, setAddOpen] = useState(false);
  const [isAdding, setAdding] = useState(false);
  const [isRescanning, setRescanning] = useState(false);
  const [initialPath, setInitialPath] = useState('');
  const [preview, setPreview] = useState<PreviewState>(CLOSED_PREVIEW);
  const [infoShown, setInfoShown] = useState(false);
  const [infoText, setInfoText] = useState('');
  const [successMessage, setSuccessMessage] = useState<string | null>(null);

  // Once-only marks for the life of the page; plain flags, not state that redraws.
  const firstRootSelected = useRef(false);
  const startupDisplayTried = useRef(false);
  // Reading the cached tree is asynchronous (it is stored compressed); the first-root rule waits
  // for it, so that the start-up display wins as it would with an immediate read. Its end is an
  // update of its own, for a read that found nothing changes nothing else.
  const startupDisplayPending = useRef(false);
  const [, setStartupDisplayEnded] = useState(false);
  const newestRegistered = useRef(false);
  // Work of the rules below that is waiting for the native side, so that an update meanwhile
  // does not start the same calls again.
  const newestRegistering = useRef(false);
  const resavingRoot = useRef<string | null>(null);

  const scanProgress = useScanProgress(nav.isLoading || isAdding || isRescanning);

  const { saveFolderHistory } = history;
  /** Saves the recent-folder entry with the root's volume key, or without it when that fails. */
  const saveEntry = useCallback(
    async (path: string, rootId: string) => {
      try {
        const volumeKey = await invoke('get_volume_key', { rootId });
        saveFolderHistory({ path, rootId, volumeKey, addedAt: Date.now() });
      } catch {
        saveFolderHistory({ path, rootId, addedAt: Date.now() });
      }
    },
    [saveFolderHistory],
  );

  const { currentDirectory } = nav;
  const { lastLoadedPath, loadCoverPaths, loadFolderCoverPaths } = covers;
  // Covers follow the shown directory, and load again whenever the last loaded path changes.
  useEffect(() => {
    if (!currentDirectory) return;
    const snapshot = snapshotOf(currentDirectory);
    // Folder covers start first: for a directory without videos the video-cover load ends at
    // once and marks the directory loaded, which would make the folder load skip it.
    void loadFolderCoverPaths(snapshot);
    void loadCoverPaths(snapshot);
  }, [currentDirectory, lastLoadedPath, loadCoverPaths, loadFolderCoverPaths]);

  // The start-up rules, in this order, after every update.
  useEffect(() => {
    const { rootFolders, isLoading: rootsLoading } = roots;
    const { folderHistory } = history;
    const newest: HistoryEntry | undefined = folderHistory[0];

    if (
      !firstRootSelected.current &&
      !startupDisplayPending.current &&
      rootFolders.length > 0 &&
      !nav.selectedFolder &&
      !nav.currentDirectory
    ) {
      firstRootSelected.current = true;
      void nav.scanDirectory(rootFolders[0].id, true, true);
    }

    if (!startupDisplayTried.current) {
      startupDisplayTried.current = true;
      if (!nav.selectedFolder && !nav.currentDirectory && newest?.rootId && newest.volumeKey) {
        startupDisplayPending.current = true;
        void nav.hydrateFromCache(newest.volumeKey, newest.rootId).finally(() => {
          startupDisplayPending.current = false;
          setStartupDisplayEnded(true);
        });
      }
    }

    if (!rootsLoading && newest) {
      const root = rootWithPath(rootFolders, newest.path);
      if (root) {
        if (!nav.selectedFolder) nav.setSelectedFolder(root.id);
        if (newest.rootId !== root.id && resavingRoot.current !== root.id) {
          resavingRoot.current = root.id;
          void saveEntry(newest.path, root.id).finally(() => {
            resavingRoot.current = null;
          });
        }
      }
    }

    if (!newestRegistered.current && !newestRegistering.current && !rootsLoading && newest) {
      if (rootWithPath(rootFolders, newest.path)) {
        newestRegistered.current = true;
      } else {
        newestRegistering.current = true;
        void (async () => {
          try {
            const id = await roots.addRootFolder(newest.path, lastPathSegment(newest.path));
            nav.setSelectedFolder(id);
            await saveEntry(newest.path, id);
          } catch (err) {
            console.error('自动注册历史最新文件夹失败:', errorText(err));
          } finally {
            newestRegistering.current = false;
            newestRegistered.current = true;
          }
        })();
      }
    }
  });

  // The history listener always works on the latest state, whatever render registered it.
  const latest = useRef({ nav });
  useEffect(() => {
    latest.current = { nav };
  });
  useEffect(() => {
    const onPopState = (event: PopStateEvent) => {
      const state = event.state as Partial<NavigationState> | null;
      if (!state || !state.rootId) return;
      console.log('浏览器后退/前进:', state);
      const current = latest.current.nav;
      if (state.rootId !== current.selectedFolder) {
        void current.scanDirectory(state.rootId, true, true);
        return;
      }
      if (!state.directoryPath || !current.currentDirectory) return;
      const rootNode = current.getRootDirectory();
      if (!state.breadcrumb || state.breadcrumb.length === 0) {
        if (rootNode) current.goToRoot(rootNode, false);
        return;
      }
      const target = rootNode ? findNode(rootNode, state.directoryPath) : undefined;
      if (target) current.navigateToDirectory(target, false);
    };
    window.addEventListener('popstate', onPopState);
    return () => window.removeEventListener('popstate', onPopState);
  }, []);

  const handleSelectFolder = (id: string) => {
    void nav.scanDirectory(id, true, true);
  };

  const handleSelectFromHistory = async (entry: HistoryEntry) => {
    try {
      nav.setError(null);
      if (entry.rootId && roots.findFolderById(entry.rootId)) {
        nav.setSelectedFolder(entry.rootId);
        await nav.scanDirectory(entry.rootId, false);
        return;
      }
      const root = rootWithPath(roots.rootFolders, entry.path);
      if (root) {
        nav.setSelectedFolder(root.id);
        await nav.scanDirectory(root.id, false);
        return;
      }
      setInitialPath(entry.path);
      setAddOpen(true);
    } catch (err) {
      console.error('从历史记录选择文件夹失败:', err);
      nav.setError('无法从历史记录选择文件夹');
    }
  };

  const closeAddDialog = () => {
    setAddOpen(false);
    setInitialPath('');
  };

  const handleAddFolder = async (path: string, name: string): Promise<boolean> => {
    setAdding(true);
    nav.setError(null);
    try {
      const existing = roots.isPathExists(path) ? rootWithPath(roots.rootFolders, path) : undefined;
      if (existing) {
        await saveEntry(path, existing.id);
        nav.setSelectedFolder(existing.id);
        await nav.scanDirectory(existing.id, false);
        closeAddDialog();
        setSuccessMessage(`文件夹 "${existing.name}" 已存在，已自动刷新`);
        return true;
      }
      const id = await roots.addRootFolder(path, name);
      // Selected in the same update that lists the new root, so that the first-root rule does
      // not start a second scan of it while the entry is saved.
      nav.setSelectedFolder(id);
      await saveEntry(path, id);
      await nav.scanDirectory(id);
      closeAddDialog();
      return true;
    } catch (err) {
      console.error('添加根文件夹失败:', errorText(err));
      nav.setError(errorText(err));
      return false;
    } finally {
      setAdding(false);
    }
  };

  const handleRemoveFolder = async (id: string) => {
    const before = roots.rootFolders;
    try {
      await roots.removeRootFolder(id);
    } catch (err) {
      console.error('删除根文件夹失败:', errorText(err));
      nav.setError(errorText(err));
      return;
    }
    if (latest.current.nav.selectedFolder !== id) return;
    const next = before.find((root) => root.id !== id);
    nav.clearAllStates();
    covers.clearAllCovers();
    if (next) {
      nav.setSelectedFolder(next.id);
      void nav.scanDirectory(next.id, true, false);
    }
  };

  const handleRescan = async () => {
    if (!nav.currentDirectory || !nav.selectedFolder) return;
    setRescanning(true);
    try {
      await nav.rescanCurrentFolder();
    } catch (err) {
      console.error('重新扫描文件夹失败:', errorText(err));
      nav.setError('重新扫描文件夹失败');
      return;
    } finally {
      setRescanning(false);
    }
    const shown = nav.getRootDirectory();
    if (shown) void covers.refreshCovers(snapshotOf(shown));
    nav.setError(null);
  };

  const coverOf = (video: VideoInfo) => covers.coverPaths[video.path] ?? PLACEHOLDER_COVER;

  const handlePreview = (video: VideoInfo, list: VideoInfo[]) => {
    const index = Math.max(
      0,
      list.findIndex((item) => item.path === video.path),
    );
    setPreview({ isOpen: true, imageSrc: coverOf(video), title: video.name, list, index });
  };

  const stepPreview = (step: -1 | 1) => {
    const index = preview.index + step;
    const video = preview.list[index];
    if (index < 0 || !video) return;
    setPreview({ ...preview, index, imageSrc: coverOf(video), title: video.name });
  };

  const handleSetAsCover = async (videoPath: string, folderPath: string) => {
    try {
      const imagePath = await invoke('find_cover_for_video', { videoPath });
      if (!imagePath) {
        console.error('❌ 未找到视频封面');
        alert('未找到该视频的封面文件');
        return;
      }
      setCustomCover(folderPath, imagePath);
      console.log(`✅ 已设置文件夹封面: ${folderPath} -> ${imagePath}`);
      covers.invalidateCache();
      console.log('✅ 封面设置成功，下次进入目录将显示新封面');
    } catch (err) {
      console.error('设置封面失败:', errorText(err));
      alert(`设置封面失败: ${errorText(err)}`);
    }
  };

  const clearErrors = () => {
    nav.setError(null);
    roots.clearError();
  };

  if (roots.isLoading && roots.rootFolders.length === 0) {
    return (
      <div className="abrapp">
        <div className="loading">
          <div className="loading-spinner" />
          <p>正在加载...</p>
        </div>
      </div>
    );
  }

  console.log('currentDirectory', nav.currentDirectory);
  const shownError = roots.error ?? nav.error;
  const rootFolderName = nav.selectedFolder
    ? roots.findFolderById(nav.selectedFolder)?.name || '未知文件夹'
    : '根目录';

  return (
    <div className="app-container">
      <div className="background-pattern">
        <DotBackground width={20} height={20} cx={1} cy={1} cr={0.5} className="fill-muted/20" />
      </div>
      <div className="app-content">
        <Sidebar
          rootFolders={roots.rootFolders}
          selectedFolder={nav.selectedFolder}
          folderHistory={history.folderHistory}
          onShowAddFolderModal={() => setAddOpen(true)}
          onSelectFolder={handleSelectFolder}
          onRemoveFolder={(id) => void handleRemoveFolder(id)}
          onSelectFromHistory={(entry) => void handleSelectFromHistory(entry)}
          onCleanupInvalidHistory={() =>
            history.cleanupInvalidHistory(roots.rootFolders.map((r) => r.path))
          }
          onClearAllHistory={history.clearAllHistory}
          onShowInfoMessage={(text) => {
            setInfoText(text);
            setInfoShown(true);
          }}
          onHideInfoMessage={() => setInfoShown(false)}
        />
        <MainContent
          selectedFolder={nav.selectedFolder}
          rootFolderName={rootFolderName}
          currentDirectory={nav.currentDirectory}
          breadcrumb={nav.breadcrumb}
          isLoading={nav.isLoading}
          // Under the open add dialog the pane is blurred: a line changing there would make the
          // window's web view, which paints without compositing, redraw the blur at every
          // update, and the dialog shows the count itself.
          scanProgress={isAddOpen ? null : scanProgress}
          coverPaths={covers.coverPaths}
          folderCoverPaths={covers.folderCoverPaths}
          onGoToRoot={() => nav.goToRoot(nav.getRootDirectory(), true)}
          onNavigateToBreadcrumb={nav.navigateToBreadcrumb}
          onNavigateToDirectory={nav.navigateToDirectory}
          onRescanCurrentFolder={() => void handleRescan()}
          // Play failures are written to the console by playVideo and shown to nobody.
          onPlayVideo={(path) => void playVideo(path).catch(() => undefined)}
          onPreviewVideo={handlePreview}
          onSetAsCover={(videoPath, folderPath) => void handleSetAsCover(videoPath, folderPath)}
        />
        <AddFolderModal
          isOpen={isAddOpen}
          onClose={closeAddDialog}
          onAddFolder={handleAddFolder}
          onChooseFolder={chooseFolder}
          nativePicker={hasNativeShell()}
          // A picked folder that cannot be used is reported like a refused add.
          onChooseFailed={(err) => nav.setError(errorText(err))}
          error={nav.error}
          isAdding={isAdding}
          scanProgress={scanProgress}
          initialPath={initialPath}
        />
        <CoverPreviewModal
          isOpen={preview.isOpen}
          onClose={() => setPreview({ ...preview, isOpen: false })}
          imageSrc={preview.imageSrc}
          title={preview.title}
          currentIndex={preview.index}
          totalCount={preview.list.length}
          onPrevious={() => stepPreview(-1)}
          onNext={() => stepPreview(1)}
        />
        {shownError && <Toast kind="error" message={shownError} onClose={clearErrors} />}
        {successMessage && (
          <Toast kind="success" message={successMessage} onClose={() => setSuccessMessage(null)} />
        )}
        {infoShown && <Toast kind="info" message={infoText} />}
      </div>
    </div>
  );
}
