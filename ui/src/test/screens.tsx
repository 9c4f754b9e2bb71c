// SPDX-License-Identifier: MIT
// Screens drawn with a mock for every handler, so that a test names only the properties it is about.
import { vi } from 'vitest';
import { Sidebar, type SidebarProps } from '@/components/layout/Sidebar';
import { AddFolderModal, type AddFolderModalProps } from '@/components/overlays/AddFolderModal';
import {
  CoverPreviewModal,
  type CoverPreviewModalProps,
} from '@/components/overlays/CoverPreviewModal';
import { renderWithUser } from './render';

export function sidebarProps(extra: Partial<SidebarProps> = {}): SidebarProps {
  return {
    rootFolders: [],
    selectedFolder: null,
    folderHistory: [],
    onShowAddFolderModal: vi.fn(),
    onSelectFolder: vi.fn(),
    onRemoveFolder: vi.fn(),
    onSelectFromHistory: vi.fn(),
    onCleanupInvalidHistory: vi.fn(),
    onClearAllHistory: vi.fn(),
    onShowInfoMessage: vi.fn(),
    onHideInfoMessage: vi.fn(),
    ...extra,
  };
}

export function renderSidebar(extra: Partial<SidebarProps> = {}) {
  const props = sidebarProps(extra);
  return { props, ...renderWithUser(<Sidebar {...props} />) };
}

/** An open, empty dialog in browser mode, whose picker is cancelled. */
export function renderAddFolderModal(extra: Partial<AddFolderModalProps> = {}) {
  const props: AddFolderModalProps = {
    isOpen: true,
    onClose: vi.fn(),
    onAddFolder: vi.fn(async () => true),
    onChooseFolder: vi.fn(async () => null),
    nativePicker: false,
    error: null,
    isAdding: false,
    initialPath: '',
    ...extra,
  };
  return { props, ...renderWithUser(<AddFolderModal {...props} />) };
}

/** An open preview of the only listed video. */
export function renderCoverPreview(extra: Partial<CoverPreviewModalProps> = {}) {
  const props: CoverPreviewModalProps = {
    isOpen: true,
    onClose: vi.fn(),
    imageSrc: 'data:image/png;base64,AA',
    title: 'a.mp4',
    currentIndex: 0,
    totalCount: 1,
    onPrevious: vi.fn(),
    onNext: vi.fn(),
    ...extra,
  };
  return { props, ...renderWithUser(<CoverPreviewModal {...props} />) };
}
