// SPDX-License-Identifier: MIT
// Keyboard access: every control is a Tab stop that Enter and Space work, nothing interactive
// sits inside another control, and the dialogs keep focus while they are open.
import { fireEvent } from '@testing-library/react';
import type { ReactElement } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { FolderGrid } from '@/components/items/FolderGrid';
import { VideoGrid } from '@/components/items/VideoGrid';
import type { ViewMode } from '@/components/items/view-mode';
import { FolderList } from '@/components/layout/FolderList';
import { HistorySection } from '@/components/layout/HistorySection';
import { Sidebar } from '@/components/layout/Sidebar';
import { AddFolderModal, type AddFolderModalProps } from '@/components/overlays/AddFolderModal';
import { CoverPreviewModal } from '@/components/overlays/CoverPreviewModal';
import { dir, root, video } from '@/test/fixtures';
import { renderWithUser, screen } from '@/test/render';
import {
  renderAddFolderModal,
  renderCoverPreview,
  renderSidebar,
  sidebarProps,
} from '@/test/screens';
import type { DirectoryNode } from '@/types';

const folders = [dir('/lib/Alpha'), dir('/lib/beta')];
const videos = [video('/lib/a.mp4'), video('/lib/b.mp4')];
const roots = [root('a', '/m/a', 'Alpha'), root('b', '/m/b', 'Beta')];
const history = [{ path: '/m/Films', addedAt: 1 }];

function folderGrid(viewMode: ViewMode, onNavigate: (folder: DirectoryNode) => void = vi.fn()) {
  return (
    <FolderGrid
      folders={folders}
      folderCoverPaths={{}}
      viewMode={viewMode}
      onNavigate={onNavigate}
    />
  );
}

function videoGrid(viewMode: ViewMode, handlers: { onPlay?: () => void; onPreview?: () => void }) {
  return (
    <VideoGrid
      videos={videos}
      coverPaths={{}}
      viewMode={viewMode}
      currentFolderPath="/lib"
      onPlay={handlers.onPlay ?? vi.fn()}
      onPreview={handlers.onPreview ?? vi.fn()}
      onSetAsCover={vi.fn()}
    />
  );
}

const INTERACTIVE = 'button, input, a[href], [role="button"], [tabindex]:not([tabindex="-1"])';

describe('rows and tiles', () => {
  // What is rendered, how many Tab presses reach it, the element that then has focus, and
  // what its handler receives.
  const cases: [string, (act: () => void) => ReactElement, number, string, unknown][] = [
    [
      'a root folder',
      (act) => (
        <FolderList
          rootFolders={roots}
          selectedFolder={null}
          onSelectFolder={act}
          onRemoveFolder={vi.fn()}
        />
      ),
      1,
      '.folder-content',
      'a',
    ],
    [
      'a recent folder, after its list buttons',
      (act) => (
        <HistorySection
          folderHistory={history}
          onSelectFromHistory={act}
          onCleanupInvalidHistory={vi.fn()}
          onClearAllHistory={vi.fn()}
          onShowInfoMessage={vi.fn()}
          onHideInfoMessage={vi.fn()}
        />
      ),
      3,
      '.history-item',
      history[0],
    ],
    ['a folder tile', (act) => folderGrid('grid', act), 1, '.folder-node', folders[0]],
    ['a folder row', (act) => folderGrid('list', act), 1, '.folder-node', folders[0]],
    ['a video row', (act) => videoGrid('list', { onPlay: act }), 1, '.folder-info', '/lib/a.mp4'],
  ];

  it.each(cases)('%s is reached with Tab and acts on Enter and on Space', async (...c) => {
    const [, ui, tabs, focused, arg] = c;
    const act = vi.fn();
    const { user } = renderWithUser(ui(act));
    for (let i = 0; i < tabs; i += 1) await user.tab();
    expect(document.querySelector(focused)).toHaveFocus();
    await user.keyboard('{Enter}');
    await user.keyboard(' ');
    expect(act).toHaveBeenCalledTimes(2);
    expect(act).toHaveBeenNthCalledWith(1, arg);
    expect(act).toHaveBeenNthCalledWith(2, arg);
  });

  it('acts on a Space only where it went down', async () => {
    const onNavigate = vi.fn();
    const { user } = renderWithUser(folderGrid('grid', onNavigate));
    await user.tab();
    // Space held on the first tile, Tab to the second, released there.
    await user.keyboard('[Space>]');
    await user.tab();
    await user.keyboard('[/Space]');
    expect(onNavigate).not.toHaveBeenCalled();
    await user.keyboard(' ');
    expect(onNavigate).toHaveBeenCalledExactlyOnceWith(folders[1]);
  });

  it('nests no control inside another in the sidebar, the tiles and the cards', () => {
    renderWithUser(
      <>
        <Sidebar
          {...sidebarProps({ rootFolders: roots, selectedFolder: 'a', folderHistory: history })}
        />
        {folderGrid('grid')}
        {folderGrid('list')}
        {videoGrid('grid', {})}
        {videoGrid('list', {})}
      </>,
    );
    const controls = [...document.querySelectorAll(INTERACTIVE)];
    expect(controls.length).toBeGreaterThan(10);
    const nested = controls.filter((control) => control.parentElement?.closest(INTERACTIVE));
    expect(nested.map((control) => control.outerHTML)).toEqual([]);
  });

  it('reaches the row of the first root before its trash button', async () => {
    const { props, user } = renderSidebar({ rootFolders: roots, selectedFolder: 'b' });
    const { onSelectFolder, onRemoveFolder } = props;
    // Tab, Tab, Enter: past the add button onto the first root, which it selects.
    await user.tab();
    await user.tab();
    await user.keyboard('{Enter}');
    expect(onSelectFolder).toHaveBeenCalledWith('a');
    expect(onRemoveFolder).not.toHaveBeenCalled();
    await user.tab();
    expect(document.activeElement).toHaveAttribute('title', '删除文件夹');
    await user.keyboard('{Enter}');
    expect(onRemoveFolder).toHaveBeenCalledWith('a');
    expect(screen.getByRole('button', { name: 'Beta' })).toHaveAttribute('aria-current', 'true');
  });

  it('goes from a card straight to its buttons: the cover lens is no Tab stop', async () => {
    const { user } = renderWithUser(videoGrid('grid', {}));
    const order: string[] = [];
    for (let i = 0; i < 3; i += 1) {
      await user.tab();
      order.push(document.activeElement?.textContent ?? '');
    }
    expect(order).toEqual(['播放', '预览', '设为封面']);
  });
});

describe('add-folder dialog', () => {
  const dialog = (extra: Partial<AddFolderModalProps> = {}) =>
    renderAddFolderModal({ initialPath: '/media/films', ...extra });
  const nameField = () => screen.getByPlaceholderText('输入文件夹名称');

  it.each([
    ['the path field', '#folderPath'],
    ['the name field', '#folderName'],
  ])('submits on Enter in %s', async (_, field) => {
    const { props, user } = dialog();
    await user.type(document.querySelector<HTMLInputElement>(field)!, ' {Enter}');
    const [path, name] =
      field === '#folderPath' ? ['/media/films ', 'films'] : ['/media/films', 'films '];
    expect(props.onAddFolder).toHaveBeenCalledExactlyOnceWith(path, name);
  });

  it.each<[string, Partial<AddFolderModalProps>, string | null]>([
    ['while adding', { isAdding: true }, null],
    ['with an empty name', {}, ''],
    ['with a name of spaces', {}, '   '],
  ])('does not submit on Enter %s', async (_, extra, name) => {
    const { props, user } = dialog(extra);
    if (name !== null) {
      await user.clear(nameField());
      if (name) await user.type(nameField(), name);
    }
    await user.type(nameField(), '{Enter}');
    expect(props.onAddFolder).not.toHaveBeenCalled();
  });

  it('closes on Escape and empties the fields, but not while an input method composes', async () => {
    const { props, user, rerender } = dialog();
    fireEvent.keyDown(nameField(), { key: 'Escape', isComposing: true });
    expect(props.onClose).not.toHaveBeenCalled();
    await user.click(nameField());
    await user.keyboard('{Escape}');
    expect(props.onClose).toHaveBeenCalledTimes(1);
    rerender(<AddFolderModal {...props} isOpen={false} />);
    rerender(<AddFolderModal {...props} isOpen />);
    expect(nameField()).toHaveValue('');
  });

  it.each([
    ['browser mode, at the path field', false, () => document.querySelector('#folderPath')],
    ['the window, at the choose button', true, () => screen.getByText('选择')],
  ])('opens in %s and keeps Tab inside until it closes', async (_, native, start) => {
    const opener = document.body.appendChild(document.createElement('button'));
    try {
      opener.focus();
      const { props, user, rerender } = dialog({ initialPath: '', nativePicker: native });
      expect(start()).toHaveFocus();
      expect(document.querySelector('#folderPath')).toHaveProperty('readOnly', native);

      // The add button is disabled with empty fields, so "取消" is the last stop.
      const close = screen.getByRole('button', { name: '关闭' });
      screen.getByText('取消').focus();
      await user.tab();
      expect(close).toHaveFocus();
      await user.tab({ shift: true });
      expect(screen.getByText('取消')).toHaveFocus();
      // Focus that ended up outside is brought back in.
      opener.focus();
      await user.tab();
      expect(close).toHaveFocus();

      rerender(<AddFolderModal {...props} isOpen={false} />);
      expect(opener).toHaveFocus();
    } finally {
      opener.remove();
    }
  });
});

describe('cover preview', () => {
  const preview = () => renderCoverPreview({ title: 'b.mp4', currentIndex: 1, totalCount: 2 });

  it('takes focus when it opens, keeps it when a step removes the focused button, and gives it back', async () => {
    const opener = document.body.appendChild(document.createElement('button'));
    opener.focus();
    const { props, user, rerender } = preview();
    expect(screen.getByRole('button', { name: '关闭' })).toHaveFocus();
    await user.tab();
    expect(screen.getByTitle('上一个 (←)')).toHaveFocus();
    await user.keyboard('{Enter}');
    expect(props.onPrevious).toHaveBeenCalledTimes(1);

    // At the first cover the previous button is gone: focus stays in the viewer.
    rerender(<CoverPreviewModal {...props} currentIndex={0} />);
    expect(screen.getByRole('dialog')).toHaveFocus();
    await user.tab();
    expect(screen.getByRole('button', { name: '关闭' })).toHaveFocus();

    rerender(<CoverPreviewModal {...props} isOpen={false} />);
    expect(opener).toHaveFocus();
    opener.remove();
  });
});
