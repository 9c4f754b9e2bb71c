// SPDX-License-Identifier: MIT
import { describe, expect, it, vi } from 'vitest';
import { act, renderHook, waitFor } from '@testing-library/react';
import { useRootFolders } from '@/hooks/useRootFolders';
import { useSystemActions } from '@/hooks/useSystemActions';
import { deferred, installFakeBridge, Rejection } from '@/test/fake-bridge';
import { root } from '@/test/fixtures';

async function loaded() {
  const hook = renderHook(() => useRootFolders());
  await waitFor(() => expect(hook.result.current.isLoading).toBe(false));
  return hook;
}

describe('useRootFolders', () => {
  it('is loading before the first load and lists the reply afterwards', async () => {
    const bridge = installFakeBridge().on('get_root_folders', [root('r1', '/media/films')]);
    const hook = renderHook(() => useRootFolders());
    expect(hook.result.current.isLoading).toBe(true);
    await waitFor(() => expect(hook.result.current.isLoading).toBe(false));
    expect(hook.result.current.rootFolders.map((f) => f.id)).toEqual(['r1']);
    expect(bridge.names()).toEqual(['get_root_folders']);
  });

  it('reports a failed load as 加载根文件夹失败 with an empty list', async () => {
    installFakeBridge().on('get_root_folders', new Rejection('boom'));
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { result } = await loaded();
    expect(result.current.error).toBe('加载根文件夹失败');
    expect(result.current.rootFolders).toEqual([]);
    expect(error).toHaveBeenCalledWith('加载根文件夹失败:', 'boom');
    act(() => result.current.clearError());
    expect(result.current.error).toBeNull();
  });

  it('appends the record as passed and skips an id already listed', async () => {
    const bridge = installFakeBridge()
      .on('get_root_folders', [root('r1', '/media/films')])
      .on('add_root_folder_deterministic', ({ path }) =>
        path.startsWith('/media/films') ? 'r1' : 'r2',
      );
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    const { result } = await loaded();

    await act(async () => {
      expect(await result.current.addRootFolder('/media/films/', 'films')).toBe('r1');
      expect(await result.current.addRootFolder('/media/shows', 'shows')).toBe('r2');
    });

    expect(result.current.rootFolders).toEqual([
      root('r1', '/media/films'),
      {
        id: 'r2',
        path: '/media/shows',
        name: 'shows',
        enabled: true,
        max_depth: 0,
        last_scan: null,
      },
    ]);
    expect(log).toHaveBeenCalledWith('根文件夹已存在，跳过添加:', '/media/films/');
    expect(bridge.callsOf('add_root_folder_deterministic')[1]).toEqual({
      path: '/media/shows',
      name: 'shows',
    });
  });

  it('keeps both of two additions whose replies arrive in reverse order', async () => {
    const first = deferred<string>();
    const second = deferred<string>();
    installFakeBridge()
      .on('get_root_folders', [])
      .on('add_root_folder_deterministic', ({ path }) =>
        path === '/a' ? first.promise : second.promise,
      );
    const { result } = await loaded();

    await act(async () => {
      const a = result.current.addRootFolder('/a', 'a');
      const b = result.current.addRootFolder('/b', 'b');
      second.resolve('id-b');
      first.resolve('id-a');
      await Promise.all([a, b]);
    });

    expect(result.current.rootFolders.map((f) => f.id)).toEqual(['id-b', 'id-a']);
  });

  it.each([
    ['addRootFolder', 'add_root_folder_deterministic', '添加根文件夹失败: 路径不是目录'],
    ['removeRootFolder', 'remove_root_folder', '删除根文件夹失败: 路径不是目录'],
  ] as const)(
    '%s rejects with the prefixed native text and leaves list and error',
    async (op, command, text) => {
      installFakeBridge()
        .on('get_root_folders', [root('r1', '/m')])
        .on(command, new Rejection('路径不是目录'));
      vi.spyOn(console, 'error').mockImplementation(() => {});
      const { result } = await loaded();

      const call =
        op === 'addRootFolder'
          ? result.current.addRootFolder('/x', 'x')
          : result.current.removeRootFolder('r1');
      await act(async () => {
        await expect(call).rejects.toThrow(new Error(text));
      });

      expect(result.current.rootFolders.map((f) => f.id)).toEqual(['r1']);
      expect(result.current.error).toBeNull();
    },
  );

  it('removes every record of the id, and calls the command for an unlisted id too', async () => {
    const bridge = installFakeBridge()
      .on('get_root_folders', [root('r1', '/a'), root('r2', '/b'), root('r1', '/a')])
      .on('remove_root_folder', false);
    const { result } = await loaded();

    await act(() => result.current.removeRootFolder('r1'));
    await act(() => result.current.removeRootFolder('nope'));

    expect(result.current.rootFolders.map((f) => f.id)).toEqual(['r2']);
    expect(bridge.callsOf('remove_root_folder')).toEqual([{ id: 'r1' }, { id: 'nope' }]);
  });

  it.each([
    ['C:\\Media\\Films\\', true],
    ['C:/Media/Films', true],
    ['C:/Media/Films//', true],
    ['c:/media/films', false],
    ['C:/Media', false],
  ])('isPathExists(%j) is %s for the listed C:/Media/Films/', async (path, expected) => {
    installFakeBridge().on('get_root_folders', [root('r1', 'C:/Media/Films/')]);
    const { result } = await loaded();
    expect(result.current.isPathExists(path)).toBe(expected);
    expect(result.current.findFolderById('r1')?.path).toBe('C:/Media/Films/');
    expect(result.current.findFolderById('r9')).toBeUndefined();
  });
});

describe('useSystemActions', () => {
  function withPlatform(platform: string) {
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue(platform);
  }

  it('plays through open_video alone when it succeeds', async () => {
    withPlatform('MacIntel');
    const bridge = installFakeBridge().on('open_video', null);
    const { result } = renderHook(() => useSystemActions());
    await result.current.playVideo('/v/a.mp4');
    expect(bridge.names()).toEqual(['open_video']);
  });

  it.each([
    ['MacIntel', 'open', ['/v/a.mp4']],
    ['Linux x86_64', 'xdg-open', ['/v/a.mp4']],
    ['Win32', 'cmd', ['/C', 'start', '', '/v/a.mp4']],
  ])('on %s falls back to %s', async (platform, command, args) => {
    withPlatform(platform);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const bridge = installFakeBridge()
      .on('open_video', new Rejection('执行命令失败: x'))
      .on('execute_command', null);
    const { result } = renderHook(() => useSystemActions());
    await result.current.playVideo('/v/a.mp4');
    expect(bridge.callsOf('execute_command')).toEqual([{ command, args }]);
  });

  it('rejects with 无法打开视频文件 when the fallback fails too', async () => {
    withPlatform('Linux x86_64');
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    installFakeBridge()
      .on('open_video', new Rejection('a'))
      .on('execute_command', new Rejection('program not found'));
    const { result } = renderHook(() => useSystemActions());
    await expect(result.current.playVideo('/v.mp4')).rejects.toThrow(new Error('无法打开视频文件'));
    expect(error.mock.calls).toEqual([
      ['播放视频失败:', 'a'],
      ['执行系统命令失败:', 'program not found'],
    ]);
  });

  it('openFolder rejects with 无法打开文件夹', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    installFakeBridge().on('open_folder', new Rejection('路径不存在'));
    const { result } = renderHook(() => useSystemActions());
    await expect(result.current.openFolder('/gone')).rejects.toThrow(new Error('无法打开文件夹'));
    expect(error).toHaveBeenCalledWith('打开文件夹失败:', '路径不存在');
  });
});
