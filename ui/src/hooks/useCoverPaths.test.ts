// SPDX-License-Identifier: MIT
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import { PLACEHOLDER_COVER, useCoverPaths } from '@/hooks/useCoverPaths';
import { CUSTOM_COVERS_KEY } from '@/hooks/useCustomCovers';
import { installFakeBridge, Rejection } from '@/test/fake-bridge';
import { dir, video } from '@/test/fixtures';

/** Covers by video path: an image path, null for none, or a Rejection of the lookup. */
function coverBridge(covers: Record<string, string | null | Rejection>, unreadable: string[] = []) {
  return installFakeBridge()
    .on('find_cover_for_video', ({ videoPath }) => {
      const cover = covers[videoPath] ?? null;
      if (cover instanceof Rejection) throw new Error(cover.text);
      return cover;
    })
    .on('read_image_as_base64', ({ imagePath }) => {
      if (unreadable.includes(imagePath)) throw new Error('读取图片失败: gone');
      return `data:image/jpeg;base64,${imagePath}`;
    })
    .on('check_file_exists', true);
}

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('loadCoverPaths', () => {
  it('asks one video at a time and falls back to the placeholder', async () => {
    const bridge = coverBridge(
      {
        '/d/a.mp4': '/d/a.jpg',
        '/d/b.mp4': null,
        '/d/c.mp4': new Rejection('x'),
        '/d/e.mp4': '/d/e.png',
      },
      ['/d/e.png'],
    );
    const directory = dir(
      '/d',
      [],
      ['/d/a.mp4', '/d/b.mp4', '/d/c.mp4', '/d/e.mp4'].map((p) => video(p)),
    );
    const { result } = renderHook(() => useCoverPaths());

    await act(() => result.current.loadCoverPaths(directory));

    expect(bridge.calls.map((c) => `${c.command} ${Object.values(c.args)[0]}`)).toEqual([
      'find_cover_for_video /d/a.mp4',
      'read_image_as_base64 /d/a.jpg',
      'find_cover_for_video /d/b.mp4',
      'find_cover_for_video /d/c.mp4',
      'find_cover_for_video /d/e.mp4',
      'read_image_as_base64 /d/e.png',
    ]);
    expect(result.current.coverPaths).toEqual({
      '/d/a.mp4': 'data:image/jpeg;base64,/d/a.jpg',
      '/d/b.mp4': PLACEHOLDER_COVER,
      '/d/c.mp4': PLACEHOLDER_COVER,
      '/d/e.mp4': PLACEHOLDER_COVER,
    });
    expect(result.current.lastLoadedPath).toBe('/d');
    expect(vi.mocked(console.log).mock.calls.map((c) => c[0])).toEqual([
      '❌ 未找到封面，使用默认封面',
      '❌ 查找封面失败:',
      '❌ 读取图片失败:',
    ]);
  });

  it('without videos leaves an empty map and marks the directory loaded', async () => {
    coverBridge({});
    const { result } = renderHook(() => useCoverPaths());
    await act(() => result.current.loadCoverPaths(dir('/empty')));
    expect(result.current.coverPaths).toEqual({});
    expect(result.current.lastLoadedPath).toBe('/empty');
  });

  it('skips the directory loaded last until invalidateCache', async () => {
    const bridge = coverBridge({ '/d/a.mp4': '/d/a.jpg' });
    const directory = dir('/d', [dir('/d/sub', [], [video('/d/sub/s.mp4')])], [video('/d/a.mp4')]);
    const { result } = renderHook(() => useCoverPaths());
    await act(() => result.current.loadCoverPaths(directory));
    bridge.reset();

    await act(() => result.current.loadCoverPaths(directory));
    await act(() => result.current.loadFolderCoverPaths(directory));
    expect(bridge.calls).toEqual([]);

    act(() => result.current.invalidateCache());
    expect(result.current.lastLoadedPath).toBe('');
    await act(() => result.current.loadCoverPaths(directory));
    expect(bridge.names()).toEqual(['find_cover_for_video', 'read_image_as_base64']);
  });

  it('refreshCovers reloads the shown directory, videos first, then folders', async () => {
    const bridge = coverBridge({ '/d/a.mp4': '/d/a.jpg', '/d/sub/s.mp4': '/d/sub/s.jpg' });
    const directory = dir('/d', [dir('/d/sub', [], [video('/d/sub/s.mp4')])], [video('/d/a.mp4')]);
    const { result } = renderHook(() => useCoverPaths());
    await act(() => result.current.loadCoverPaths(directory));
    bridge.reset();

    await act(() => result.current.refreshCovers(directory));

    expect(bridge.calls.map((c) => Object.values(c.args)[0])).toEqual([
      '/d/a.mp4',
      '/d/a.jpg',
      '/d/sub/s.mp4',
      '/d/sub/s.jpg',
    ]);
    expect(result.current.folderCoverPaths).toEqual({
      '/d/sub': 'data:image/jpeg;base64,/d/sub/s.jpg',
    });

    act(() => result.current.clearAllCovers());
    expect(result.current).toMatchObject({
      coverPaths: {},
      folderCoverPaths: {},
      lastLoadedPath: '',
    });
  });
});

describe('loadFolderCoverPaths', () => {
  it('tries only the first video of a folder that has videos', async () => {
    const bridge = coverBridge({
      '/d/s/2.mp4': '/d/s/2.jpg',
      '/d/s/deep/x.mp4': '/d/s/deep/x.jpg',
    });
    const sub = dir(
      '/d/s',
      [dir('/d/s/deep', [], [video('/d/s/deep/x.mp4')])],
      [video('/d/s/1.mp4'), video('/d/s/2.mp4')],
    );
    const { result } = renderHook(() => useCoverPaths());

    await act(() => result.current.loadFolderCoverPaths(dir('/d', [sub])));

    expect(result.current.folderCoverPaths).toEqual({});
    expect(bridge.callsOf('find_cover_for_video')).toEqual([{ videoPath: '/d/s/1.mp4' }]);
  });

  it('descends through folders without videos and takes the first cover found', async () => {
    coverBridge({ '/d/s/two/v.mp4': '/d/s/two/v.jpg', '/d/s/three/w.mp4': '/d/s/three/w.jpg' });
    const sub = dir('/d/s', [
      dir('/d/s/one', [dir('/d/s/one/empty')]),
      dir('/d/s/two', [], [video('/d/s/two/v.mp4')]),
      dir('/d/s/three', [], [video('/d/s/three/w.mp4')]),
    ]);
    const { result } = renderHook(() => useCoverPaths());

    await act(() => result.current.loadFolderCoverPaths(dir('/d', [sub, dir('/d/bare')])));

    expect(result.current.folderCoverPaths).toEqual({
      '/d/s': 'data:image/jpeg;base64,/d/s/two/v.jpg',
    });
    // Folder covers never touch the video covers or the loaded mark.
    expect(result.current.lastLoadedPath).toBe('');
  });

  it.each([
    ['whose image file was deleted', false, []],
    ['that cannot be read', true, ['/custom.jpg']],
  ])('falls back to the first video for a custom cover %s', async (_label, exists, unreadable) => {
    localStorage.setItem(CUSTOM_COVERS_KEY, JSON.stringify({ '/d/s': '/custom.jpg' }));
    const bridge = coverBridge({ '/d/s/a.mp4': '/d/s/a.jpg' }, unreadable).on(
      'check_file_exists',
      exists,
    );
    const { result } = renderHook(() => useCoverPaths());

    await act(() =>
      result.current.loadFolderCoverPaths(dir('/d', [dir('/d/s', [], [video('/d/s/a.mp4')])])),
    );

    expect(result.current.folderCoverPaths).toEqual({
      '/d/s': 'data:image/jpeg;base64,/d/s/a.jpg',
    });
    expect(bridge.names()[0]).toBe('check_file_exists');
    const stored = JSON.parse(localStorage.getItem(CUSTOM_COVERS_KEY)!) as Record<string, string>;
    expect('/d/s' in stored).toBe(exists);
  });

  it('prefers an existing custom cover, without looking at the videos', async () => {
    localStorage.setItem(CUSTOM_COVERS_KEY, JSON.stringify({ '/d/s': '/custom.jpg' }));
    const bridge = coverBridge({ '/d/s/a.mp4': '/d/s/a.jpg' });
    const { result } = renderHook(() => useCoverPaths());

    await act(() =>
      result.current.loadFolderCoverPaths(dir('/d', [dir('/d/s', [], [video('/d/s/a.mp4')])])),
    );

    expect(result.current.folderCoverPaths).toEqual({
      '/d/s': 'data:image/jpeg;base64,/custom.jpg',
    });
    expect(bridge.names()).toEqual(['check_file_exists', 'read_image_as_base64']);
    expect(console.log).toHaveBeenCalledWith('✅ 使用自定义封面: /d/s');
  });

  it.each([
    ['the lookup is rejected', new Rejection('x'), [], '❌ 查找文件夹封面失败:'],
    ['the image cannot be read', '/d/s/a.jpg', ['/d/s/a.jpg'], '❌ 读取文件夹封面图片失败:'],
  ])('gives no cover when %s', async (_label, cover, unreadable, line) => {
    coverBridge({ '/d/s/a.mp4': cover }, unreadable);
    const { result } = renderHook(() => useCoverPaths());
    await act(() =>
      result.current.loadFolderCoverPaths(dir('/d', [dir('/d/s', [], [video('/d/s/a.mp4')])])),
    );
    expect(result.current.folderCoverPaths).toEqual({});
    expect(vi.mocked(console.log).mock.calls.map((c) => c[0])).toContain(line);
  });
});
