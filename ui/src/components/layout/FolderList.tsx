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
          {/* The row's action is a button of its own and the trash button its sibling, so
              neither sits inside the other. */}
          <button
            type="button"
            className="folder-content"
            aria-current={folder.id === selectedFolder ? 'true' : undefined}
            onClick={() => onSelectFolder(folder.id)}
          >
            <span className="folder-info-name">
              <HardDrive className="w-4 h-4 text-primary" />
              <span className="folder-name">{folder.name}</span>
            </span>
          </button>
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
