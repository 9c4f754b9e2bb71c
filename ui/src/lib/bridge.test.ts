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
  socketTransport,
  TOKEN_STORAGE_KEY,
  type Transport,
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
    // A server without the command socket: HTTP carries the call.
    vi.stubGlobal(
      'WebSocket',
      class {
        onclose: (() => void) | null = null;
        constructor() {
          setTimeout(() => this.onclose?.());
        }
      },
    );
    await expect(invoke('check_file_exists', { path: '/a.jpg' })).resolves.toBe(true);
    expect(fetchMock).toHaveBeenCalledOnce();
  });
});

/** Stands in for the browser's WebSocket; the test opens, answers and drops it. */
class FakeSocket {
  sent: { id: number; command: string; args: unknown }[] = [];
  onopen: (() => void) | null = null;
  onmessage: ((event: { data: string }) => void) | null = null;
  onclose: (() => void) | null = null;
  constructor(
    readonly url: string,
    readonly protocols: string[],
  ) {}
  send(data: string) {
    this.sent.push(JSON.parse(data));
  }
  receive(text: string) {
    this.onmessage?.({ data: text });
  }
}

describe('browser mode command socket', () => {
  let sockets: FakeSocket[];
  let fallback: ReturnType<typeof vi.fn<Transport>>;
  let transport: Transport;
  const settled = () => new Promise((resolve) => setTimeout(resolve));

  function start() {
    sockets = [];
    fallback = vi.fn<Transport>(async () => 'over http');
    transport = socketTransport(fallback, (url, protocols) => {
      const socket = new FakeSocket(url, protocols);
      sockets.push(socket);
      return socket as unknown as WebSocket;
    });
  }
  afterEach(() => {
    window.history.replaceState(null, '', '/');
    sessionStorage.clear();
    forgetAdoptedToken();
  });

  it('opens one socket with the token as a subprotocol and matches replies by id', async () => {
    window.history.replaceState(null, '', '/?token=abc123');
    adoptStartToken();
    start();
    const roots = transport('get_root_folders', {});
    const exists = transport('check_file_exists', { path: '/a.jpg' });
    await settled();
    expect(sockets).toHaveLength(1);
    const [socket] = sockets;
    expect(socket!.url).toBe(`ws://${location.host}/ipc`);
    expect(socket!.protocols).toEqual(['reelkeeper', 'token.abc123']);
    expect(socket!.sent).toEqual([]);

    socket!.onopen?.();
    await settled();
    expect(socket!.sent).toEqual([
      { id: 1, command: 'get_root_folders', args: {} },
      { id: 2, command: 'check_file_exists', args: { path: '/a.jpg' } },
    ]);
    // Replies may come in another order; a record keeps the order of its keys.
    socket!.receive('{"id":2,"ok":true,"value":false}');
    socket!.receive('{"id":1,"ok":true,"value":[{"path":"/m","id":"r1","name":"m"}]}');
    await expect(exists).resolves.toBe(false);
    const [root] = (await roots) as object[];
    expect(Object.keys(root!)).toEqual(['path', 'id', 'name']);

    const failing = transport('scan_directory', { rootId: 'x' });
    const nothing = transport('open_video', { path: '/v.mp4' });
    await settled();
    socket!.receive('{"id":3,"ok":false,"error":"未找到根文件夹"}');
    socket!.receive('{"id":4,"ok":true,"value":null}');
    await expect(failing).rejects.toThrow(/^未找到根文件夹$/);
    await expect(nothing).resolves.toBeNull();
    expect(sockets).toHaveLength(1);
    expect(fallback).not.toHaveBeenCalled();
  });

  it('goes over HTTP for good when no socket opens', async () => {
    start();
    const first = transport('get_root_folders', {});
    await settled();
    sockets[0]!.onclose?.();
    await expect(first).resolves.toBe('over http');
    await expect(transport('check_file_exists', { path: '/a' })).resolves.toBe('over http');
    expect(sockets).toHaveLength(1);
    expect(fallback).toHaveBeenCalledTimes(2);
  });

  it('fails the calls waiting on a socket that closes, and opens a new one for the next', async () => {
    start();
    const waiting = transport('scan_directory', { rootId: 'r1' });
    await settled();
    sockets[0]!.onopen?.();
    await settled();
    sockets[0]!.onclose?.();
    await expect(waiting).rejects.toThrow('the connection to reelkeeper was lost');

    const next = transport('get_root_folders', {});
    await settled();
    expect(sockets).toHaveLength(2);
    sockets[1]!.onopen?.();
    await settled();
    sockets[1]!.receive(`{"id":${sockets[1]!.sent[0]!.id},"ok":true,"value":[]}`);
    await expect(next).resolves.toEqual([]);
    expect(fallback).not.toHaveBeenCalled();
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
