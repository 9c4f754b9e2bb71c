// SPDX-License-Identifier: MIT
import { beforeEach, describe, expect, it, vi } from 'vitest';
import App from '@/App';
import { deferred, installFakeBridge, type FakeBridge } from '@/test/fake-bridge';
import { dir, root, video } from '@/test/fixtures';
import { act, renderWithUser, screen, waitFor } from '@/test/render';
import { treeCacheKey, writeTreeCache } from '@/lib/storage';
import type { DirectoryNode, HistoryEntry, NavigationState, RootFolder } from '@/types';

const MOVIES = root('id-movies', '/media/movies', 'Movies');
const SHOWS = root('id-shows', '/media/shows', 'Shows');
const CLIPS = root('id-clips', '/media/clips', 'Clips');

const trees: Record<string, DirectoryNode> = {
  [MOVIES.id]: dir(
    '/media/movies',
    [dir('/media/movies/action', [dir('/media/movies/action/old')])],
    [video('/media/movies/a.mp4')],
  ),
  [SHOWS.id]: dir('/media/shows', [dir('/media/shows/season1')]),
  [CLIPS.id]: dir('/media/clips', [], [video('/media/clips/c.mp4')]),
};

const volumeKey = (rootId: string) => `custom:vol-${rootId}`;

/** A native side that knows the given roots, answers scans from `trees` and ids by path. */
function fakeNative(
  registered: RootFolder[],
  treeOf: Record<string, DirectoryNode> = trees,
): FakeBridge {
  const known = [...registered];
  const idFor: Record<string, string> = {
    '/media/movies': MOVIES.id,
    '/media/shows': SHOWS.id,
    '/media/clips': CLIPS.id,
  };
  return installFakeBridge()
    .on('get_root_folders', () => [...known])
    .on('get_volume_key', ({ rootId }) => volumeKey(rootId))
    .on('scan_directory', ({ rootId }) => {
      const tree = treeOf[rootId];
      if (!tree) throw new Error('未找到根文件夹');
      return structuredClone(tree);
    })
    .on('rescan_directory', null)
    .on('add_root_folder_deterministic', ({ path }) => {
      const id = idFor[path.replace(/[\\/]+$/, '').replace(/\\/g, '/')];
      if (!id) throw new Error('路径不是目录');
      return id;
    })
    .on('remove_root_folder', true)
    .on('find_cover_for_video', null)
    .on('read_image_as_base64', 'data:image/png;base64,AAAA')
    .on('check_file_exists', true);
}

function storeHistory(entries: HistoryEntry[]) {
  localStorage.setItem('folderHistory', JSON.stringify(entries));
}

function cacheTree(rootId: string, tree: DirectoryNode) {
  localStorage.setItem(
    `rk:dirTree:${volumeKey(rootId)}:${rootId}`,
    JSON.stringify({ data: tree, generatedAt: 1 }),
  );
}

function storedHistory(): HistoryEntry[] {
  return JSON.parse(localStorage.getItem('folderHistory') ?? '[]') as HistoryEntry[];
}

const activeRoot = () => document.querySelector('.folder-item.active .folder-name')?.textContent;
const tileNames = () =>
  [...document.querySelectorAll('.directory-node .folder-name')].map((e) => e.textContent);

async function renderApp() {
  const view = renderWithUser(<App />);
  await waitFor(() => expect(document.querySelector('.app-container')).not.toBeNull());
  return view;
}

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'debug').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  window.history.replaceState(null, '', '/');
});

describe('start-up', () => {
  it('after a restart shows the cached tree of the newest recent folder and registers it again', async () => {
    storeHistory([
      { path: '/media/movies', rootId: MOVIES.id, volumeKey: volumeKey(MOVIES.id), addedAt: 1 },
    ]);
    cacheTree(MOVIES.id, trees[MOVIES.id]);
    const bridge = fakeNative([]);
    await renderApp();

    await waitFor(() => expect(activeRoot()).toBe('movies'));
    expect(tileNames()).toEqual(['action']);
    expect(bridge.callsOf('add_root_folder_deterministic')).toEqual([
      { path: '/media/movies', name: 'movies' },
    ]);
    expect(bridge.callsOf('scan_directory')).toEqual([]);
  });

  it('after a reload shows the compressed cached tree of the newest recent folder, not the first root', async () => {
    storeHistory([
      { path: '/media/movies', rootId: MOVIES.id, volumeKey: volumeKey(MOVIES.id), addedAt: 1 },
    ]);
    await writeTreeCache(treeCacheKey(volumeKey(MOVIES.id), MOVIES.id), trees[MOVIES.id]);
    const bridge = fakeNative([SHOWS, MOVIES]);
    await renderApp();

    await waitFor(() => expect(tileNames()).toEqual(['action']));
    expect(activeRoot()).toBe('Movies');
    expect(bridge.callsOf('scan_directory')).toEqual([]);
  });

  it('registers and selects a newest folder saved without a volume key, showing the empty state', async () => {
    storeHistory([{ path: '/media/movies', rootId: MOVIES.id, addedAt: 1 }]);
    cacheTree(MOVIES.id, trees[MOVIES.id]);
    const bridge = fakeNative([]);
    await renderApp();

    await waitFor(() => expect(activeRoot()).toBe('movies'));
    await waitFor(() => expect(storedHistory()[0].volumeKey).toBe(volumeKey(MOVIES.id)));
    expect(screen.getByText('文件夹为空')).toBeInTheDocument();
    expect(bridge.callsOf('scan_directory')).toEqual([]);
    expect(bridge.callsOf('add_root_folder_deterministic')).toHaveLength(1);
  });

  it('selects and scans the first listed root when nothing else applies', async () => {
    const bridge = fakeNative([SHOWS, MOVIES]);
    await renderApp();

    await waitFor(() => expect(activeRoot()).toBe('Shows'));
    expect(tileNames()).toEqual(['season1']);
    expect(bridge.callsOf('scan_directory')).toEqual([{ rootId: SHOWS.id }]);
  });

  it('shows the load failure in the error toast until it is closed', async () => {
    installFakeBridge().on('get_root_folders', () => {
      throw new Error('boom');
    });
    const { user } = await renderApp();

    expect(screen.getByText('加载根文件夹失败')).toBeInTheDocument();
    await user.click(document.querySelector('.error-close')!);
    expect(screen.queryByText('加载根文件夹失败')).toBeNull();
  });
});

describe('covers of a cached tree', () => {
  it('gives every sub-folder of a directory without videos its cover while the pane re-sorts the list', async () => {
    // Stored in the order the native side listed them; the pane sorts them by name, larger first.
    const tree = dir('/media/movies', [
      dir('/media/movies/b', [], [video('/media/movies/b/b.mp4')]),
      dir('/media/movies/a', [], [video('/media/movies/a/a.mp4')]),
      dir('/media/movies/c', [], [video('/media/movies/c/c.mp4')]),
    ]);
    storeHistory([
      { path: '/media/movies', rootId: MOVIES.id, volumeKey: volumeKey(MOVIES.id), addedAt: 1 },
    ]);
    cacheTree(MOVIES.id, tree);
    const rootList = deferred<RootFolder[]>();
    const bridge = fakeNative([MOVIES])
      .on('get_root_folders', () => rootList.promise)
      .on('find_cover_for_video', async ({ videoPath }) => {
        // The root list arrives, and the layout with the sorting pane is drawn, during the loads.
        if (videoPath.endsWith('b.mp4')) {
          rootList.resolve([MOVIES]);
          await new Promise((resolve) => setTimeout(resolve, 50));
        }
        return videoPath.replace('.mp4', '.jpg');
      })
      .on('read_image_as_base64', ({ imagePath }) => `data:image/jpeg;base64,${btoa(imagePath)}`);
    renderWithUser(<App />);

    await waitFor(() => expect(tileNames()).toEqual(['c', 'b', 'a']));
    await waitFor(() =>
      expect(
        [...document.querySelectorAll('.folder-cover img')].map((img) => img.getAttribute('src')),
      ).toEqual(
        ['c', 'b', 'a'].map((n) => `data:image/jpeg;base64,${btoa(`/media/movies/${n}/${n}.jpg`)}`),
      ),
    );
    expect(bridge.callsOf('scan_directory')).toEqual([]);
  });
});

describe('adding a folder', () => {
  async function openDialogWith(path: string, user: Awaited<ReturnType<typeof renderApp>>['user']) {
    await user.click(screen.getByText('添加文件夹'));
    await user.click(screen.getByText('选择'));
    await waitFor(() => expect(screen.getByPlaceholderText('选择文件夹路径')).toHaveValue(path));
  }

  it('re-selects an already registered path without a forced scan and names the listed root', async () => {
    cacheTree(MOVIES.id, trees[MOVIES.id]);
    const bridge = fakeNative([SHOWS, MOVIES]).on('plugin:dialog|open', '\\media\\movies\\');
    const { user } = await renderApp();
    await waitFor(() => expect(activeRoot()).toBe('Shows'));
    bridge.reset();

    await openDialogWith('\\media\\movies\\', user);
    await user.clear(screen.getByPlaceholderText('输入文件夹名称'));
    await user.type(screen.getByPlaceholderText('输入文件夹名称'), 'Typed');
    await user.click(screen.getByText('添加'));

    await waitFor(() =>
      expect(screen.getByText('文件夹 "Movies" 已存在，已自动刷新')).toBeInTheDocument(),
    );
    expect(document.querySelector('.modal-overlay')).toBeNull();
    expect(activeRoot()).toBe('Movies');
    expect(bridge.names()).not.toContain('add_root_folder_deterministic');
    expect(bridge.names()).not.toContain('scan_directory');
    expect(storedHistory()[0]).toMatchObject({ path: '/media/movies', rootId: MOVIES.id });
  });

  it('adds a first folder, scans it once and records it as the newest recent folder', async () => {
    const bridge = fakeNative([])
      .on('plugin:dialog|open', '/media/clips')
      // A volume key that takes a while lets the page draw between adding and saving the entry.
      .on('get_volume_key', async ({ rootId }) => {
        await new Promise((resolve) => setTimeout(resolve, 20));
        return volumeKey(rootId);
      });
    const { user } = await renderApp();

    await openDialogWith('/media/clips', user);
    await user.click(screen.getByText('添加'));

    await waitFor(() => expect(document.querySelector('.modal-overlay')).toBeNull());
    expect(activeRoot()).toBe('clips');
    expect(bridge.callsOf('plugin:dialog|open')).toEqual([
      { options: { directory: true, multiple: false } },
    ]);
    expect(bridge.callsOf('scan_directory')).toEqual([{ rootId: CLIPS.id }]);
    expect(storedHistory()[0]).toMatchObject({
      path: '/media/clips',
      rootId: CLIPS.id,
      volumeKey: volumeKey(CLIPS.id),
    });
  });

  it('keeps the dialog open with the native refusal and keeps what was entered', async () => {
    fakeNative([SHOWS]).on('plugin:dialog|open', '/etc/passwd');
    const { user } = await renderApp();
    await openDialogWith('/etc/passwd', user);
    await user.click(screen.getByText('添加'));

    const dialog = document.querySelector('.modal-content')!;
    await waitFor(() =>
      expect(dialog.querySelector('.error-message')).toHaveTextContent(
        '添加根文件夹失败: 路径不是目录',
      ),
    );
    expect(document.querySelector('.error-toast')).toHaveTextContent(
      '添加根文件夹失败: 路径不是目录',
    );
    expect(screen.getByPlaceholderText('选择文件夹路径')).toHaveValue('/etc/passwd');
    expect(screen.getByPlaceholderText('输入文件夹名称')).toHaveValue('passwd');
  });

  it('shows a picked folder that the native side refuses like a refused add', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const refusal = '所选路径不是有效的 UTF-8 文本: /media/caf\uFFFD';
    const bridge = fakeNative([SHOWS]).on('plugin:dialog|open', () => {
      throw new Error(refusal);
    });
    const { user } = await renderApp();
    await waitFor(() => expect(activeRoot()).toBe('Shows'));
    await user.click(screen.getByText('添加文件夹'));
    await user.click(screen.getByText('选择'));

    const dialog = document.querySelector('.modal-content')!;
    await waitFor(() => expect(dialog.querySelector('.error-message')).toHaveTextContent(refusal));
    expect(document.querySelector('.error-toast')).toHaveTextContent(refusal);
    expect(screen.getByPlaceholderText('选择文件夹路径')).toHaveValue('');
    expect(bridge.names()).not.toContain('add_root_folder_deterministic');
  });
});

describe('recent folders', () => {
  it('re-selects a registered one from its cache and offers an unregistered one for adding', async () => {
    storeHistory([
      { path: '/media/shows', rootId: SHOWS.id, volumeKey: volumeKey(SHOWS.id), addedAt: 2 },
      { path: '/media/old/Films', addedAt: 1 },
    ]);
    cacheTree(SHOWS.id, trees[SHOWS.id]);
    const bridge = fakeNative([MOVIES, SHOWS]);
    const { user } = await renderApp();
    await waitFor(() => expect(activeRoot()).toBe('Shows'));
    await user.click(screen.getByText('Movies'));
    await waitFor(() => expect(tileNames()).toEqual(['action']));
    bridge.reset();

    const [shows, films] = document.querySelectorAll('.history-item');
    await user.click(shows);
    await waitFor(() => expect(activeRoot()).toBe('Shows'));
    expect(bridge.names()).toEqual(['get_volume_key']);

    await user.hover(films);
    expect(document.querySelector('.info-toast')).toHaveTextContent('/media/old/Films');
    await user.click(films);
    expect(screen.getByPlaceholderText('选择文件夹路径')).toHaveValue('/media/old/Films');
    expect(screen.getByPlaceholderText('输入文件夹名称')).toHaveValue('Films');
  });
});

describe('removing a root', () => {
  it('moves from the removed selected root to the first other root and scans it', async () => {
    const bridge = fakeNative([MOVIES, SHOWS, CLIPS]);
    const { user } = await renderApp();
    await waitFor(() => expect(activeRoot()).toBe('Movies'));
    bridge.reset();

    await user.click(document.querySelectorAll('.delete-folder-btn')[0]);

    await waitFor(() => expect(activeRoot()).toBe('Shows'));
    expect(tileNames()).toEqual(['season1']);
    expect(bridge.callsOf('remove_root_folder')).toEqual([{ id: MOVIES.id }]);
    expect(bridge.callsOf('scan_directory')).toEqual([{ rootId: SHOWS.id }]);
  });

  it('leaves the view alone when the removed root is not the selected one', async () => {
    const bridge = fakeNative([MOVIES, SHOWS]);
    const { user } = await renderApp();
    await waitFor(() => expect(activeRoot()).toBe('Movies'));
    bridge.reset();

    await user.click(document.querySelectorAll('.delete-folder-btn')[1]);

    await waitFor(() => expect(document.querySelectorAll('.folder-item')).toHaveLength(1));
    expect(activeRoot()).toBe('Movies');
    expect(tileNames()).toEqual(['action']);
    expect(bridge.names()).toEqual(['remove_root_folder']);
  });
});

describe('browser history moves', () => {
  const popTo = (state: NavigationState | null) =>
    act(() => {
      window.dispatchEvent(new PopStateEvent('popstate', { state }));
    });

  it('scans another root and shows its top directory, not the recorded one', async () => {
    const bridge = fakeNative([MOVIES, SHOWS]);
    await renderApp();
    await waitFor(() => expect(activeRoot()).toBe('Movies'));

    await popTo({
      rootId: SHOWS.id,
      directoryPath: '/media/shows/season1',
      breadcrumb: ['/media/shows/season1'],
    });

    await waitFor(() => expect(activeRoot()).toBe('Shows'));
    expect(tileNames()).toEqual(['season1']);
    expect(bridge.callsOf('scan_directory').at(-1)).toEqual({ rootId: SHOWS.id });
  });

  it('moves within the tree, and ignores a directory the tree no longer holds', async () => {
    fakeNative([MOVIES]);
    const { user } = await renderApp();
    await waitFor(() => expect(activeRoot()).toBe('Movies'));
    await user.click(screen.getByTitle('进入 action 文件夹'));
    expect(tileNames()).toEqual(['old']);

    await popTo({ rootId: MOVIES.id, directoryPath: '/media/movies', breadcrumb: [] });
    expect(tileNames()).toEqual(['action']);

    await popTo({
      rootId: MOVIES.id,
      directoryPath: '/media/movies/action/old',
      breadcrumb: ['/media/movies/action'],
    });
    expect(tileNames()).toEqual([]);
    expect(screen.getByText('包含 0 个视频文件，0 个文件夹')).toBeInTheDocument();

    await popTo({
      rootId: MOVIES.id,
      directoryPath: '/media/movies/gone',
      breadcrumb: ['/media/movies/gone'],
    });
    expect(screen.getByText('包含 0 个视频文件，0 个文件夹')).toBeInTheDocument();
    await popTo(null);
    expect(screen.getByText('包含 0 个视频文件，0 个文件夹')).toBeInTheDocument();
  });
});

describe('rescan', () => {
  it('reports a failed rescan in the error toast', async () => {
    const bridge = fakeNative([MOVIES]);
    const { user } = await renderApp();
    await waitFor(() => expect(activeRoot()).toBe('Movies'));
    bridge.on('rescan_directory', () => {
      throw new Error('denied');
    });

    await user.click(document.querySelector('.rescan-btn')!);

    await waitFor(() =>
      expect(document.querySelector('.error-toast')).toHaveTextContent('重新扫描文件夹失败'),
    );
  });

  it('shows the count of a rescan that lasts beyond a second beside the shown directory', async () => {
    const bridge = fakeNative([MOVIES]);
    const { user } = await renderApp();
    await waitFor(() => expect(activeRoot()).toBe('Movies'));
    const rescan = deferred<DirectoryNode>();
    bridge.on('scan_directory', () => rescan.promise).on('get_scan_progress', 5);

    await user.click(document.querySelector('.rescan-btn')!);

    await waitFor(
      () =>
        expect(document.querySelector('.directory-info-content')).toHaveTextContent(
          '已扫描 5 个视频',
        ),
      { timeout: 3000 },
    );
    expect(tileNames()).toEqual(['action']);
    await act(async () => rescan.resolve(structuredClone(trees[MOVIES.id])));
    await waitFor(() => expect(screen.queryByText('已扫描 5 个视频')).toBeNull());
  });
});

describe('cover preview', () => {
  it('steps through the listed videos and stops at both ends', async () => {
    const many = dir(
      '/media/clips',
      [],
      [video('/media/clips/b.mp4'), video('/media/clips/a.mp4'), video('/media/clips/c.mp4')],
    );
    fakeNative([CLIPS], { [CLIPS.id]: many })
      .on('find_cover_for_video', ({ videoPath }) => `${videoPath}.jpg`)
      .on('read_image_as_base64', ({ imagePath }) => `data:image/jpeg;base64,${btoa(imagePath)}`);
    const { user } = await renderApp();
    await waitFor(() => expect(document.querySelectorAll('.video-card')).toHaveLength(3));
    await waitFor(() =>
      expect(document.querySelector('.video-card img')?.getAttribute('src')).toMatch(/^data:/),
    );

    // Sorted by name, larger first: c, b, a.
    await user.click(document.querySelectorAll('.preview-action-btn')[0]);
    const counter = () => document.querySelector('.preview-counter')?.textContent;
    const image = () => document.querySelector('.preview-image')?.getAttribute('src');
    expect(counter()).toBe('1 / 3');
    expect(image()).toBe(`data:image/jpeg;base64,${btoa('/media/clips/c.mp4.jpg')}`);

    await user.keyboard('{ArrowLeft}');
    expect(counter()).toBe('1 / 3');
    await user.keyboard('{ArrowRight}{ArrowRight}{ArrowRight}');
    expect(counter()).toBe('3 / 3');
    expect(document.querySelector('.preview-title')?.textContent).toBe('a.mp4');
    await user.click(document.querySelector('.preview-nav-left')!);
    expect(counter()).toBe('2 / 3');

    await user.keyboard('{Escape}');
    expect(document.querySelector('.preview-overlay')).toBeNull();
  });
});

describe('setting a folder cover', () => {
  it('stores the cover under the shown folder and loads the covers again', async () => {
    const bridge = fakeNative([CLIPS]).on('find_cover_for_video', '/media/clips/c.jpg');
    const { user } = await renderApp();
    await waitFor(() =>
      expect(document.querySelector('.video-card img')?.getAttribute('src')).toMatch(/^data:/),
    );
    const coverReadsBefore = bridge.callsOf('read_image_as_base64').length;

    await user.click(document.querySelector('.set-cover-action-btn')!);

    expect(JSON.parse(localStorage.getItem('reel_keeper_custom_folder_covers')!)).toEqual({
      '/media/clips': '/media/clips/c.jpg',
    });
    await waitFor(() =>
      expect(bridge.callsOf('read_image_as_base64').length).toBeGreaterThan(coverReadsBefore),
    );
  });

  it.each([
    ['no cover is found', null, '未找到该视频的封面文件'],
    ['the lookup fails', new Error('gone'), '设置封面失败: gone'],
  ])('shows an alert when %s', async (_, reply, text) => {
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => undefined);
    fakeNative([CLIPS]);
    const { user } = await renderApp();
    await waitFor(() => expect(document.querySelector('.set-cover-action-btn')).not.toBeNull());
    installFakeBridge().on('find_cover_for_video', () => {
      if (reply instanceof Error) throw reply;
      return reply;
    });

    await user.click(document.querySelector('.set-cover-action-btn')!);

    await waitFor(() => expect(alert).toHaveBeenCalledWith(text));
    expect(localStorage.getItem('reel_keeper_custom_folder_covers')).toBeNull();
  });
});
