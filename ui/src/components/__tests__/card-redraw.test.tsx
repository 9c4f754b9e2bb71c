// SPDX-License-Identifier: MIT
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { MainContent, type MainContentProps } from '@/components/main/MainContent';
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

function props(shown: DirectoryNode, extra: Partial<MainContentProps> = {}): MainContentProps {
  return {
    selectedFolder: 'root-1',
    rootFolderName: 'Library',
    currentDirectory: shown,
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

beforeEach(() => {
  installFakeBridge();
  vi.mocked(format.formatFileSize).mockClear();
});

describe('video cards', () => {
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
