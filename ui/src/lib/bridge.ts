// SPDX-License-Identifier: MIT
// The page's only door to the native side. Nothing else in the page knows whether it runs inside
// the desktop window (WebKit script message handler) or in browser mode (a loopback WebSocket, or
// HTTP where none opens).
import type { CoverInfo, DirectoryNode, RootFolder, VideoInfo, VolumeKey } from '@/types';

type NoArgs = Record<string, never>;

/** Command name → the argument object it takes and the reply it fulfils with. */
export interface CommandMap {
  get_root_folders: { args: NoArgs; reply: RootFolder[] };
  add_root_folder: { args: { path: string; name?: string }; reply: string };
  add_root_folder_deterministic: { args: { path: string; name?: string }; reply: string };
  remove_root_folder: { args: { id: string }; reply: boolean };
  get_volume_key: { args: { rootId: string }; reply: VolumeKey };
  to_relative_path: { args: { rootId: string; absolutePath: string }; reply: string };
  get_absolute_path: { args: { relativePath: string }; reply: string };
  scan_directory: { args: { rootId: string }; reply: DirectoryNode };
  rescan_directory: { args: { rootId: string }; reply: null };
  get_directory_tree: { args: { rootId: string }; reply: DirectoryNode | null };
  get_scan_progress: { args: NoArgs; reply: number };
  get_video_info: { args: { videoPath: string }; reply: VideoInfo };
  get_cover_info: { args: { coverPath: string }; reply: CoverInfo };
  find_cover_for_video: { args: { videoPath: string }; reply: string | null };
  read_image_as_base64: { args: { imagePath: string }; reply: string };
  check_file_exists: { args: { path: string }; reply: boolean };
  open_video: { args: { path: string }; reply: null };
  open_folder: { args: { path: string }; reply: null };
  execute_command: { args: { command: string; args: string[] }; reply: null };
  'plugin:dialog|open': {
    args: { options: Readonly<{ directory: boolean; multiple: boolean }> };
    reply: string | null;
  };
  'plugin:dialog|message': { args: { message: string }; reply: unknown };
  'plugin:dialog|confirm': { args: { message: string }; reply: boolean };
}

export type CommandName = keyof CommandMap;
export type CommandArgs<K extends CommandName> = CommandMap[K]['args'];
export type CommandReply<K extends CommandName> = CommandMap[K]['reply'];

/** Commands without arguments may be called without an argument object. */
type ArgsParam<K extends CommandName> =
  NoArgs extends CommandArgs<K> ? [args?: CommandArgs<K>] : [args: CommandArgs<K>];

/** A transport carries one call and settles with the reply value or rejects with an Error. */
export type Transport = (command: string, args: object) => Promise<unknown>;

/** Name of the script message handler that the desktop shell registers. */
export const MESSAGE_HANDLER = 'reelkeeper';

/** Header that carries browser mode's token; browser mode accepts no other credential. */
const TOKEN_HEADER = 'X-Reelkeeper-Token';

/**
 * Where a tab keeps browser mode's token. Session storage lives as long as the tab and stays with
 * this origin, so a reload, the Back button and a tab duplicated from it keep working, while the
 * token leaves the address bar and never goes to another server.
 */
export const TOKEN_STORAGE_KEY = 'reelkeeper:token';

interface ReplyingMessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

interface WebKitWindow {
  webkit?: { messageHandlers?: Record<string, ReplyingMessageHandler | undefined> };
}

function webkitHandler(): ReplyingMessageHandler | undefined {
  return (globalThis as unknown as WebKitWindow).webkit?.messageHandlers?.[MESSAGE_HANDLER];
}

/** Turns whatever a transport rejected with into the plain text the page shows. */
export function errorText(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  if (typeof reason === 'string') return reason;
  try {
    return JSON.stringify(reason) ?? String(reason);
  } catch {
    return String(reason);
  }
}

export function webkitTransport(handler: ReplyingMessageHandler): Transport {
  return async (command, args) => {
    // Both ways travel as JSON text: the WebKit value conversion would not keep the key order of
    // the records.
    const reply = await handler.postMessage(JSON.stringify({ command, args }));
    return typeof reply === 'string' ? (JSON.parse(reply) as unknown) : reply;
  };
}

let tabToken: string | undefined;

/**
 * Takes browser mode's token from the start address (`?token=`) into the tab's session storage and
 * removes it from the address, keeping the rest of it and the history entry's state.
 */
export function adoptStartToken(): void {
  let url: URL;
  try {
    url = new URL(globalThis.location.href);
  } catch {
    return;
  }
  const token = url.searchParams.get('token');
  if (token === null) return;
  tabToken = token;
  try {
    globalThis.sessionStorage.setItem(TOKEN_STORAGE_KEY, token);
  } catch {
    // Without session storage the token still serves this document.
  }
  url.searchParams.delete('token');
  globalThis.history.replaceState(
    globalThis.history.state,
    '',
    `${url.pathname}${url.search}${url.hash}`,
  );
}

function browserToken(): string | undefined {
  if (tabToken !== undefined) return tabToken;
  try {
    return globalThis.sessionStorage.getItem(TOKEN_STORAGE_KEY) ?? undefined;
  } catch {
    return undefined;
  }
}

/** Forgets the token this document adopted (tests). */
export function forgetAdoptedToken(): void {
  tabToken = undefined;
}

export function httpTransport(
  fetchImpl: typeof fetch = (...a) => globalThis.fetch(...a),
): Transport {
  return async (command, args) => {
    const headers: Record<string, string> = { 'Content-Type': 'application/json' };
    const token = browserToken();
    if (token) headers[TOKEN_HEADER] = token;
    let response: Response;
    try {
      response = await fetchImpl(`/ipc/${encodeURIComponent(command)}`, {
        method: 'POST',
        // No cookie is a credential here, and those of other servers on this host stay with them.
        credentials: 'omit',
        headers,
        body: JSON.stringify(args),
      });
    } catch (err) {
      throw new Error(errorText(err));
    }
    const text = await response.text();
    let value: unknown = null;
    if (text !== '') {
      try {
        value = JSON.parse(text);
      } catch {
        value = text;
      }
    }
    if (!response.ok) {
      throw new Error(typeof value === 'string' ? value : `HTTP ${response.status}`);
    }
    return value;
  };
}

/** The subprotocol of browser mode's command socket; the token travels as a second one. */
export const SOCKET_PROTOCOL = 'reelkeeper';
const SOCKET_TOKEN_PREFIX = 'token.';

/** Opens a WebSocket (tests give a fake one). */
export type SocketFactory = (url: string, protocols: string[]) => WebSocket;

interface SocketReply {
  id: number;
  ok: boolean;
  value?: unknown;
  error?: unknown;
}

interface PendingCall {
  resolve: (value: unknown) => void;
  reject: (reason: Error) => void;
}

/**
 * Browser mode's commands over one WebSocket (`/ipc`): in a browser a request of its own costs
 * each command several milliseconds, a message on an open socket a fraction of one. The socket
 * opens with the first call and carries every call after it; replies find their call by id. When
 * no socket can be opened, the calls go to `fallback` (HTTP) from then on. A socket that closes
 * fails the calls still waiting on it, and the next call opens a new one.
 */
export function socketTransport(
  fallback: Transport = httpTransport(),
  openSocket: SocketFactory = (url, protocols) => new WebSocket(url, protocols),
): Transport {
  let connection: Promise<WebSocket | null> | null = null;
  let usable = true;
  let nextId = 1;
  const pending = new Map<number, PendingCall>();

  const settle = (data: unknown) => {
    let reply: SocketReply;
    try {
      reply = JSON.parse(String(data)) as SocketReply;
    } catch {
      return;
    }
    const call = pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if (reply.ok) call.resolve(reply.value ?? null);
    else call.reject(new Error(errorText(reply.error)));
  };

  const connect = () =>
    (connection ??= new Promise<WebSocket | null>((resolve) => {
      const token = browserToken();
      const protocols = token ? [SOCKET_PROTOCOL, SOCKET_TOKEN_PREFIX + token] : [SOCKET_PROTOCOL];
      const { protocol, host } = globalThis.location;
      let socket: WebSocket;
      try {
        socket = openSocket(`${protocol === 'https:' ? 'wss:' : 'ws:'}//${host}/ipc`, protocols);
      } catch {
        usable = false;
        connection = null;
        resolve(null);
        return;
      }
      let opened = false;
      socket.onopen = () => {
        opened = true;
        resolve(socket);
      };
      socket.onmessage = (event: MessageEvent) => settle(event.data);
      socket.onclose = () => {
        connection = null;
        if (!opened) {
          usable = false;
          resolve(null);
        }
        const lost = [...pending.values()];
        pending.clear();
        for (const call of lost) call.reject(new Error('the connection to reelkeeper was lost'));
      };
    }));

  return async (command, args) => {
    const socket = usable ? await connect() : null;
    if (!socket) return fallback(command, args);
    const id = nextId++;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      socket.send(JSON.stringify({ id, command, args }));
    });
  };
}

/** The browser's own message boxes. */
export type BrowserBoxes = Pick<Window, 'alert' | 'confirm'>;

/**
 * Browser mode: no native dialog exists there, so the message and confirm boxes that the page asks
 * the shell for are the browser's own; every other command goes to the server, over its command
 * socket (or HTTP). (The page's alert and confirm are only replaced in the window, so these are
 * never the page's replacements.)
 */
export function browserTransport(
  commands: Transport = socketTransport(),
  boxes: BrowserBoxes = globalThis,
): Transport {
  return async (command, args) => {
    const message = () => String((args as { message?: unknown }).message ?? '');
    if (command === 'plugin:dialog|message') {
      boxes.alert(message());
      return null;
    }
    if (command === 'plugin:dialog|confirm') return boxes.confirm(message());
    return commands(command, args);
  };
}

let override: Transport | undefined;
// Browser mode's transport keeps its socket, so there is one for the page.
let browserDefault: Transport | undefined;

/** Replaces the transport (tests); undefined goes back to choosing it from the environment. */
export function setTransport(transport: Transport | undefined): void {
  override = transport;
}

function currentTransport(): Transport {
  if (override) return override;
  const handler = webkitHandler();
  return handler ? webkitTransport(handler) : (browserDefault ??= browserTransport());
}

/**
 * Calls one command. Fulfils with the reply value; rejects with an Error whose message is the
 * native side's text unchanged, so `String(err.message)` is what the user should read.
 */
export async function invoke<K extends CommandName>(
  command: K,
  ...[args]: ArgsParam<K>
): Promise<CommandReply<K>> {
  try {
    return (await currentTransport()(command, args ?? {})) as CommandReply<K>;
  } catch (err) {
    throw err instanceof Error ? err : new Error(errorText(err));
  }
}

/** True inside the desktop window, whose shell provides the script message handler. */
export function hasNativeShell(): boolean {
  return webkitHandler() !== undefined;
}

// Before anything else of the page runs (this module is loaded first, through native-dialogs).
if (!hasNativeShell()) adoptStartToken();
