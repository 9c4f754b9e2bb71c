// SPDX-License-Identifier: MIT
import { FolderPlus } from 'lucide-react';
import { RainbowButton } from '@/components/ui/rainbow-button';
import type { HistoryEntry, RootFolder } from '@/types';
import { FolderList } from './FolderList';
import { HistorySection } from './HistorySection';

export interface SidebarProps {
  rootFolders: RootFolder[];
  selectedFolder: string | null;
  folderHistory: HistoryEntry[];
  onShowAddFolderModal: () => void;
  onSelectFolder: (id: string) => void;
  onRemoveFolder: (id: string) => void;
  onSelectFromHistory: (entry: HistoryEntry) => void;
  onCleanupInvalidHistory: () => void;
  onClearAllHistory: () => void;
  onShowInfoMessage: (text: string) => void;
  onHideInfoMessage: () => void;
}

export function Sidebar(props: SidebarProps) {
  return (
    <aside className="sidebar">
      <div className="sidebar-header">
        <h1 className="app-title">ReelKeeper</h1>
      </div>
      <div className="folder-section">
        <div className="section-header">
          <RainbowButton onClick={() => props.onShowAddFolderModal()}>
            <FolderPlus size={16} />
            添加文件夹
          </RainbowButton>
        </div>
        <FolderList
          rootFolders={props.rootFolders}
          selectedFolder={props.selectedFolder}
          onSelectFolder={props.onSelectFolder}
          onRemoveFolder={props.onRemoveFolder}
        />
      </div>
      <HistorySection
        folderHistory={props.folderHistory}
        onSelectFromHistory={props.onSelectFromHistory}
        onCleanupInvalidHistory={props.onCleanupInvalidHistory}
        onClearAllHistory={props.onClearAllHistory}
        onShowInfoMessage={props.onShowInfoMessage}
        onHideInfoMessage={props.onHideInfoMessage}
      />
    </aside>
  );
}
