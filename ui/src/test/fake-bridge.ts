// SPDX-License-Identifier: MIT
// A stand-in for the native side: canned replies per command, every call recorded in order.
import { setTransport, type CommandArgs, type CommandName, type CommandReply } from '@/lib/bridge';

export interface RecordedCall {
  command: string;
  args: Record<string, unknown>;
}

type Handler<K extends CommandName> = (
  args: CommandArgs<K>,
) => CommandReply<K> | Promise<CommandReply<K>>;

/** Rejects the call with this text, as the native side rejects with its message. */
export class Rejection {
  constructor(readonly text: string) {}
}

type Canned<K extends CommandName> = CommandReply<K> | Rejection | Handler<K>;

export interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (text: string) => void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (text: string) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = (text) => rej(new Error(text));
  });
  return { promise, resolve, reject };
}

export class FakeBridge {
  readonly calls: RecordedCall[] = [];
  private readonly replies = new Map<string, Canned<CommandName>>();

  /** A fixed reply, a Rejection, or a function of the arguments (may return a promise). */
  on<K extends CommandName>(command: K, reply: Canned<K>): this {
    this.replies.set(command, reply as Canned<CommandName>);
    return this;
  }

  /** The argument objects of one command's calls, in order. */
  callsOf(command: CommandName): Record<string, unknown>[] {
    return this.calls.filter((c) => c.command === command).map((c) => c.args);
  }

  /** The command names of all calls, in order. */
  names(): string[] {
    return this.calls.map((c) => c.command);
  }

  reset(): void {
    this.calls.length = 0;
  }

  readonly transport = async (command: string, args: object): Promise<unknown> => {
    this.calls.push({ command, args: { ...(args as Record<string, unknown>) } });
    if (!this.replies.has(command)) throw new Error(`Command ${command} not found`);
    const canned = this.replies.get(command);
    const value = typeof canned === 'function' ? await canned(args as never) : canned;
    if (value instanceof Rejection) throw new Error(value.text);
    return value;
  };
}

/** Installs a fresh fake bridge for the current test; the setup file removes it afterwards. */
export function installFakeBridge(): FakeBridge {
  const bridge = new FakeBridge();
  setTransport(bridge.transport);
  return bridge;
}
