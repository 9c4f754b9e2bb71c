// SPDX-License-Identifier: MIT
import { HardDrive, Trash2 } from 'lucide-react';
import type { RootFolder } from '@/types';

export interface FolderListProps {
  rootFolders: RootFolder[];
  selectedFolder: string | null;
  onSelectFolder: (id: string) => void;
  onRemoveFolder: (id: string) => void;
}

export function FolderList({
  rootFolders,
  selectedFolder,
  onSelectFolder,
  onRemoveFolder,
}: FolderListProps) {
  return (
    <div className="folder-list">
      {rootFolders.map((folder) => (
        <div
          key={folder.id}
          className={folder.id === selectedFolder ? 'folder-item active' : 'folder-item'}
        >
          <div className="folder-content" onClick={() => onSelectFolder(folder.id)}>
            <div className="folder-info-name">
              <HardDrive className="w-4 h-4 text-primary" />
              <span className="folder-name">{folder.name}</span>
            </div>
          </div>
          <button
            type="button"
            className="delete-folder-btn"
            title="删除文件夹"
            onClick={(event) => {
              event.stopPropagation();
              onRemoveFolder(folder.id);
            }}
          >
            <Trash2 size={16} />
          </button>
        </div>
      ))}
    </div>
  );
}
