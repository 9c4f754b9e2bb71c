// SPDX-License-Identifier: MIT
import { Fragment } from 'react';
import type { DirectoryNode } from '@/types';

export interface BreadcrumbProps {
  selectedFolder: string | null;
  rootFolderName: string;
  breadcrumb: DirectoryNode[];
  onGoToRoot: () => void;
  onNavigateToBreadcrumb: (index: number) => void;
}

export function Breadcrumb({
  selectedFolder,
  rootFolderName,
  breadcrumb,
  onGoToRoot,
  onNavigateToBreadcrumb,
}: BreadcrumbProps) {
  return (
    <nav className="breadcrumb" aria-label="面包屑导航">
      <button
        type="button"
        className="breadcrumb-item home"
        title="返回根目录"
        aria-label="返回根目录"
        onClick={() => onGoToRoot()}
      >
        <span className="breadcrumb-text">{selectedFolder ? rootFolderName : '根目录'}</span>
      </button>
      {breadcrumb.map((node, index) => (
        <Fragment key={node.path}>
          <span className="breadcrumb-separator" aria-hidden="true">
            /
          </span>
          <button
            type="button"
            className="breadcrumb-item"
            title={`进入 ${node.name}`}
            aria-label={`进入 ${node.name} 文件夹`}
            onClick={() => onNavigateToBreadcrumb(index)}
          >
            <span className="breadcrumb-text">{node.name}</span>
          </button>
        </Fragment>
      ))}
    </nav>
  );
}
