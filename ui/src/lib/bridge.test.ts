// SPDX-License-Identifier: MIT
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  adoptStartToken,
  browserTransport,
  errorText,
  forgetAdoptedToken,
  httpTransport,
  invoke,
  MESSAGE_HANDLER,
  setTransport,
  TOKEN_STORAGE_KEY,
} from '@/lib/bridge';

type FetchArgs = Parameters<typeof fetch>;

function fetchReplying(status: number, body: string) {
  return vi.fn<(...args: FetchArgs) => Promise<Response>>(
    async () => new Response(body, { status }),
  );
}

describe('browser mode transport', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    window.history.replaceState(null, '', '/');
    sessionStorage.clear();
    forgetAdoptedToken();
  });

  it('posts the arguments to /ipc/NAME with the name percent-encoded', async () => {
    const fetchMock = fetchReplying(200, '"/picked/folder"');
    setTransport(httpTransport(fetchMock));
    window.history.replaceState(null, '', '/?token=abc123');
    adoptStartToken();

    const reply = await invoke('plugin:dialog|open', {
      options: { directory: true, multiple: false },
    });

    expect(reply).toBe('/picked/folder');
    const [url, init] = fetchMock.mock.calls[0]!;
    expect(url).toBe('/ipc/plugin%3Adialog%7Copen');
    expect(init?.method).toBe('POST');
    expect(init?.credentials).toBe('omit');
    expect((init?.headers as Record<string, string>)['X-Reelkeeper-Token']).toBe('abc123');
    expect(JSON.parse(init?.body as string)).toEqual({
      options: { directory: true, multiple: false },
    });
  });

  it('sends {} for a command without arguments and keeps the key order of the reply', async () => {
    const fetchMock = fetchReplying(200, '[{"id":"r1","path":"/m","name":"m"}]');
    setTransport(httpTransport(fetchMock));

    const roots = await invoke('get_root_folders');

    expect(fetchMock.mock.calls[0]![1]?.body).toBe('{}');
    expect(Object.keys(roots[0]!)).toEqual(['id', 'path', 'name']);
  });

  it.each([
    ['a 400 with the text as a JSON string', 400, '"路径不是目录"', '路径不是目录'],
    ['a 403 without body', 403, '', 'HTTP 403'],
  ])('rejects on %s', async (_label, status, body, text) => {
    setTransport(httpTransport(fetchReplying(status, body)));
    await expect(invoke('open_folder', { path: '/x' })).rejects.toThrow(new Error(text));
  });

  it('takes the token off the start address and keeps it for the tab', async () => {
    const fetchMock = fetchReplying(200, 'null');
    setTransport(httpTransport(fetchMock));
    window.history.replaceState({ view: 'root' }, '', '/?a=1&token=t%2B1#root');
    adoptStartToken();
    expect(`${location.pathname}${location.search}${location.hash}`).toBe('/?a=1#root');
    expect(window.history.state).toEqual({ view: 'root' });
    expect(sessionStorage.getItem(TOKEN_STORAGE_KEY)).toBe('t+1');

    // A reload is a new document: only the tab's storage still knows the token.
    forgetAdoptedToken();
    adoptStartToken();
    await invoke('get_root_folders');
    const headers = fetchMock.mock.calls[0]![1]?.headers as Record<string, string>;
    expect(headers['X-Reelkeeper-Token']).toBe('t+1');
    expect(location.search).toBe('?a=1');
  });

  it('sends no token header when the tab has none', async () => {
    const fetchMock = fetchReplying(200, 'null');
    setTransport(httpTransport(fetchMock));
    adoptStartToken();
    await invoke('get_root_folders');
    const headers = fetchMock.mock.calls[0]![1]?.headers as Record<string, string>;
    expect(headers).not.toHaveProperty('X-Reelkeeper-Token');
  });

  it("answers the message and confirm boxes with the browser's own", async () => {
    const http = vi.fn(async () => 'sent');
    const boxes = { alert: vi.fn(), confirm: vi.fn(() => true) };
    setTransport(browserTransport(http, boxes));

    await expect(
      invoke('plugin:dialog|message', { message: '未找到该视频的封面文件' }),
    ).resolves.toBeNull();
    await expect(invoke('plugin:dialog|confirm', { message: '继续?' })).resolves.toBe(true);
    expect(boxes.alert).toHaveBeenCalledWith('未找到该视频的封面文件');
    expect(boxes.confirm).toHaveBeenCalledWith('继续?');
    expect(http).not.toHaveBeenCalled();

    await expect(
      invoke('plugin:dialog|open', { options: { directory: true, multiple: false } }),
    ).resolves.toBe('sent');
    expect(http).toHaveBeenCalledOnce();
  });

  // An empty body is no JSON text: it must not come back as the text itself.
  it.each([
    ['an empty body', ''],
    ['the JSON text null', 'null'],
  ])('fulfils with null for a 200 reply with %s', async (_label, body) => {
    setTransport(httpTransport(fetchReplying(200, body)));
    await expect(invoke('open_video', { path: '/v.mp4' })).resolves.toBeNull();
  });

  it('turns a network failure into a rejection with its text', async () => {
    const failing = vi.fn(async () => {
      throw new TypeError('Failed to fetch');
    });
    setTransport(httpTransport(failing));
    await expect(invoke('get_root_folders')).rejects.toThrow('Failed to fetch');
  });

  it('is the transport chosen when the shell provides no message handler', async () => {
    const fetchMock = fetchReplying(200, 'true');
    vi.stubGlobal('fetch', fetchMock);
    await expect(invoke('check_file_exists', { path: '/a.jpg' })).resolves.toBe(true);
    expect(fetchMock).toHaveBeenCalledOnce();
  });
});

describe('window transport', () => {
  afterEach(() => {
    delete (window as unknown as { webkit?: unknown }).webkit;
  });

  function installHandler(postMessage: (message: unknown) => Promise<unknown>) {
    const handler = { postMessage: vi.fn(postMessage) };
    (window as unknown as { webkit: unknown }).webkit = {
      messageHandlers: { [MESSAGE_HANDLER]: handler },
    };
    return handler;
  }

  it('posts {command, args} and parses the JSON text of the reply', async () => {
    const handler = installHandler(async () => '{"name":"root","path":"/r","children":[]}');
    const tree = await invoke('scan_directory', { rootId: 'r1' });
    expect(handler.postMessage).toHaveBeenCalledWith(
      '{"command":"scan_directory","args":{"rootId":"r1"}}',
    );
    expect(Object.keys(tree)).toEqual(['name', 'path', 'children']);
  });

  it('sends {} without arguments and reads "null" as null', async () => {
    const handler = installHandler(async () => 'null');
    await expect(invoke('get_root_folders')).resolves.toBeNull();
    expect(handler.postMessage).toHaveBeenCalledWith('{"command":"get_root_folders","args":{}}');
  });

  it('passes the rejection text on unchanged', async () => {
    installHandler(async () => {
      throw new Error('未找到根文件夹');
    });
    const failure = invoke('scan_directory', { rootId: 'nope' });
    await expect(failure).rejects.toThrow(new Error('未找到根文件夹'));
  });
});

describe('errorText', () => {
  it.each([
    [new Error('a'), 'a'],
    ['plain', 'plain'],
    [{ code: 1 }, '{"code":1}'],
    [undefined, 'undefined'],
  ])('%o → %s', (reason, text) => {
    expect(errorText(reason)).toBe(text);
  });
});
