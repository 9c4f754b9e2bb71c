// SPDX-License-Identifier: MIT
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { MainContent, type MainContentProps } from '@/components/main/MainContent';
import { searchAndSort, SORT_BY_MODIFIED, SORT_BY_NAME } from '@/components/main/filter-items';
import * as format from '@/lib/format';
import { installFakeBridge } from '@/test/fake-bridge';
import { dir, video } from '@/test/fixtures';
import { renderWithUser, screen } from '@/test/render';
import type { DirectoryNode } from '@/types';

// Every drawing of a card formats its size once: the count of calls per path tells which cards
// were drawn.
vi.mock('@/lib/format', async (importOriginal) => {
  const real = await importOriginal<typeof format>();
  return { ...real, formatFileSize: vi.fn(real.formatFileSize) };
});

function props(
  currentDirectory: DirectoryNode | null,
  extra: Partial<MainContentProps> = {},
): MainContentProps {
  return {
    selectedFolder: 'root-1',
    rootFolderName: 'Library',
    currentDirectory,
    breadcrumb: [],
    isLoading: false,
    coverPaths: {},
    folderCoverPaths: {},
    onGoToRoot: vi.fn(),
    onNavigateToBreadcrumb: vi.fn(),
    onNavigateToDirectory: vi.fn(),
    onRescanCurrentFolder: vi.fn(),
    onPlayVideo: vi.fn(),
    onPreviewVideo: vi.fn(),
    onSetAsCover: vi.fn(),
    ...extra,
  };
}

const names = (selector: string) =>
  [...document.querySelectorAll(selector)].map((e) => e.textContent);

beforeEach(() => {
  installFakeBridge();
});

describe('sorting', () => {
  it('orders names from the larger code unit down and sorts the given list in place', () => {
    const folders = [dir('/a/Alpha'), dir('/a/beta'), dir('/a/Gamma')];
    const shown = searchAndSort(folders, '   ', SORT_BY_NAME);
    expect(shown).toBe(folders);
    expect(folders.map((f) => f.name)).toEqual(['beta', 'Gamma', 'Alpha']);
  });

  it('orders by modification time, newest first, leaving a search result a new list', () => {
    const at = (secs: number) => ({ secs_since_epoch: secs, nanos_since_epoch: 0 });
    const videos = [
      video('/a/old.mp4', { modified_time: at(100) }),
      video('/a/new.mp4', { modified_time: at(300) }),
      video('/a/mid.mp4', { modified_time: at(200) }),
    ];
    const found = searchAndSort(videos, 'd', SORT_BY_MODIFIED);
    expect(found.map((v) => v.name)).toEqual(['mid.mp4', 'old.mp4']);
    expect(videos.map((v) => v.name)).toEqual(['old.mp4', 'new.mp4', 'mid.mp4']);
  });
});

describe('searching as the user types', () => {
  it('finds at each keystroke what a fresh search of the whole list finds', () => {
    const names = [
      '绿色',
      '旅行',
      '路线',
      '中国电影',
      'Lux',
      'lu xun',
      '录像 lx',
      'zhong guo',
      '重庆',
    ];
    const videos = names.map((name) => video(`/lib/${name}.mp4`, { name }));
    const typed = ['l', 'lu', 'lü', 'lv', 'l', 'lx', 'lxs', 'x', 'zhong g', 'zhongg', 'zg', 'z'];
    for (const text of typed) {
      const fresh = searchAndSort([...videos], text, SORT_BY_NAME).map((v) => v.name);
      expect(
        searchAndSort(videos, text, SORT_BY_NAME).map((v) => v.name),
        text,
      ).toEqual(fresh);
    }
  });
});

describe('MainContent', () => {
  const library = () =>
    dir(
      '/lib',
      [dir('/lib/Alpha'), dir('/lib/beta'), dir('/lib/中国电影'), dir('/lib/Gamma')],
      [video('/lib/中国电影.mp4'), video('/lib/other.mp4')],
    );

  it('shows tiles before cards and counts the directory, not the search result', async () => {
    const { user } = renderWithUser(<MainContent {...props(library())} />);
    expect(names('.directory-node .folder-name')).toEqual(['中国电影', 'beta', 'Gamma', 'Alpha']);
    expect(screen.getByText('包含 2 个视频文件，4 个文件夹')).toBeInTheDocument();
    const body = document.querySelector('.content-body')!;
    expect(body.querySelector('.folder-container + .folder-container .video-card')).not.toBeNull();

    await user.type(screen.getByPlaceholderText('搜索文件夹或视频名称...'), 'zgdy');
    expect(names('.directory-node .folder-name')).toEqual(['中国电影']);
    expect(names('.video-title')).toEqual(['中国电影']);
    expect(screen.getByText('包含 2 个视频文件，4 个文件夹')).toBeInTheDocument();
  });

  it('shows the filter bar and zero counts for an empty directory, the empty state only without one', () => {
    const { rerender } = renderWithUser(<MainContent {...props(dir('/lib/empty'))} />);
    expect(screen.getByText('包含 0 个视频文件，0 个文件夹')).toBeInTheDocument();
    expect(document.querySelector('.folder-container')).toBeNull();
    expect(screen.queryByText('文件夹为空')).toBeNull();

    rerender(<MainContent {...props(null)} />);
    expect(screen.getByText('文件夹为空')).toBeInTheDocument();
    expect(document.querySelector('.filter-container')).toBeNull();
  });

  it('shows only the spinner while loading', () => {
    renderWithUser(<MainContent {...props(library(), { isLoading: true })} />);
    expect(screen.getByText('加载中...')).toBeInTheDocument();
    expect(document.querySelector('.breadcrumb')).toBeNull();
  });

  it("shows a running scan's count under the spinner, and beside the information line", () => {
    const { rerender } = renderWithUser(
      <MainContent {...props(library(), { isLoading: true, scanProgress: 1234 })} />,
    );
    expect(screen.getByRole('status')).toHaveTextContent('已扫描 1234 个视频');
    expect(document.querySelector('.loading-container')).toContainElement(
      screen.getByRole('status'),
    );
    // A rescan keeps the shown directory.
    rerender(<MainContent {...props(library(), { scanProgress: 0 })} />);
    expect(document.querySelector('.directory-info-content')).toHaveTextContent('已扫描 0 个视频');
    expect(document.querySelector('.filter-container')).not.toBeNull();
    rerender(<MainContent {...props(library(), { scanProgress: null })} />);
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('keeps the list view when another directory is shown', async () => {
    const { user, rerender } = renderWithUser(<MainContent {...props(library())} />);
    await user.click(screen.getByTitle('列表视图'));
    rerender(
      <MainContent
        {...props(dir('/lib/beta', [dir('/lib/beta/x')], [video('/lib/beta/v.mp4')]))}
      />,
    );
    expect(
      document.querySelector('.folder-container.list .directory-node.list-mode'),
    ).not.toBeNull();
    expect(document.querySelector('.video-card.list-mode')).not.toBeNull();
    expect(screen.getByTitle('列表视图')).toHaveClass('view-btn', 'active');
  });

  it('hands the preview the searched and sorted list as it stands at the click', async () => {
    const onPreviewVideo = vi.fn();
    const shown = dir('/lib', [], [video('/lib/a.mp4'), video('/lib/c.mp4'), video('/lib/b.mp4')]);
    const { user } = renderWithUser(<MainContent {...props(shown, { onPreviewVideo })} />);
    await user.click(document.querySelectorAll('.preview-action-btn')[1]);
    const [picked, list] = onPreviewVideo.mock.calls[0];
    expect(picked.name).toBe('b.mp4');
    expect(list.map((v: { name: string }) => v.name)).toEqual(['c.mp4', 'b.mp4', 'a.mp4']);
  });

  it('hands set-as-cover the paths of the video and of the shown directory', async () => {
    const onSetAsCover = vi.fn();
    const { user } = renderWithUser(<MainContent {...props(library(), { onSetAsCover })} />);
    await user.type(screen.getByPlaceholderText('搜索文件夹或视频名称...'), 'other');
    await user.click(screen.getByText('设为封面'));
    expect(onSetAsCover).toHaveBeenCalledExactlyOnceWith('/lib/other.mp4', '/lib');
  });

  it('labels and wires the breadcrumb', async () => {
    const onGoToRoot = vi.fn();
    const onNavigateToBreadcrumb = vi.fn();
    const crumbs = [dir('/lib/beta'), dir('/lib/beta/x')];
    const { user, rerender } = renderWithUser(
      <MainContent
        {...props(crumbs[1], { breadcrumb: crumbs, onGoToRoot, onNavigateToBreadcrumb })}
      />,
    );
    expect(names('.breadcrumb-text')).toEqual(['Library', 'beta', 'x']);
    await user.click(screen.getByLabelText('进入 beta 文件夹'));
    expect(onNavigateToBreadcrumb).toHaveBeenCalledWith(0);
    await user.click(screen.getByLabelText('返回根目录'));
    expect(onGoToRoot).toHaveBeenCalled();

    rerender(<MainContent {...props(null, { selectedFolder: null })} />);
    expect(names('.breadcrumb-text')).toEqual(['根目录']);
  });

  it('keeps a failure to open the folder in the console', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    installFakeBridge().on('open_folder', () => {
      throw new Error('no explorer');
    });
    const { user } = renderWithUser(<MainContent {...props(library())} />);
    await user.click(screen.getByText('打开文件夹'));
    await vi.waitFor(() =>
      expect(error).toHaveBeenCalledWith('无法打开文件夹:', expect.any(Error)),
    );
  });
});

const sizes = ['/lib/a.mp4', '/lib/b.mp4', '/lib/c.mp4'];
const library = () =>
  dir(
    '/lib',
    [],
    sizes.map((path, i) => video(path, { size: 1000 + i })),
  );
// How many times each card was drawn since the last look, by its video's size.
function drawnSince() {
  const calls = vi.mocked(format.formatFileSize).mock.calls.map(([size]) => size);
  vi.mocked(format.formatFileSize).mockClear();
  return sizes.map((_, i) => calls.filter((size) => size === 1000 + i).length);
}
const card = (name: string) =>
  [...document.querySelectorAll('.video-card')].find(
    (c) => c.querySelector('.video-title')?.textContent === name,
  );

describe('video cards', () => {
  beforeEach(() => {
    vi.mocked(format.formatFileSize).mockClear();
  });

  it('draws again only the card whose cover changed, with new handlers and maps', () => {
    const shown = library();
    const { rerender } = renderWithUser(<MainContent {...props(shown)} />);
    expect(drawnSince()).toEqual([1, 1, 1]);
    rerender(
      <MainContent
        {...props(shown, { coverPaths: { '/lib/b.mp4': 'data:image/png;base64,AA==' } })}
      />,
    );
    expect(drawnSince()).toEqual([0, 1, 0]);
    expect(card('b')?.querySelector('img')).toHaveAttribute('src', 'data:image/png;base64,AA==');
  });

  it('keeps the cards a search leaves shown, and a new handler reaches them', async () => {
    const first = vi.fn();
    const shown = library();
    const { user, rerender } = renderWithUser(<MainContent {...props(shown)} />);
    const before = card('a');
    drawnSince();
    await user.type(screen.getByPlaceholderText('搜索文件夹或视频名称...'), 'a');
    expect([...document.querySelectorAll('.video-title')].map((t) => t.textContent)).toEqual(['a']);
    expect(card('a')).toBe(before);
    expect(drawnSince()).toEqual([0, 0, 0]);

    await user.clear(screen.getByPlaceholderText('搜索文件夹或视频名称...'));
    expect(card('a')).toBe(before);
    rerender(<MainContent {...props(shown, { onPlayVideo: first })} />);
    await user.click(card('a')!.querySelector('.play-action-btn')!);
    expect(first).toHaveBeenCalledExactlyOnceWith('/lib/a.mp4');
  });
});
