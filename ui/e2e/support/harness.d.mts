// SPDX-License-Identifier: MIT
import type { BrowserContext, Page } from 'playwright-core';

export const CHROMIUM_ARGS: string[];
export function makeTempDir(prefix: string): string;
export function makeVideo(file: string, options?: { seconds?: number; size?: string }): void;
export function makeImage(file: string, colour: string, size?: string): void;
export function copyInto(source: string, target: string): void;
export function resolveExecutable(): string;

export interface BrowserModeServer {
  origin: string;
  token: string;
  url: string;
  home: string;
  output: string[];
  stop(): Promise<number | null | 'timeout'>;
}
export function freePort(): Promise<number>;
export function startBrowserMode(options?: {
  exe?: string;
  home?: string;
  port?: number | null;
  timeoutMs?: number;
  /** Set in the application's environment beside the private XDG folders (e.g. PATH). */
  env?: Record<string, string>;
}): Promise<BrowserModeServer>;

export interface Chromium {
  context: BrowserContext;
  close(): Promise<void>;
}
export function launchChromium(options?: {
  userDataDir?: string;
  viewport?: { width: number; height: number };
}): Promise<Chromium>;

export interface AnsweredCall {
  name: string;
  args: unknown;
}
export function answerCommands(
  page: Page,
  answers: Record<string, (args: unknown) => unknown>,
): Promise<AnsweredCall[]>;
export function answerFolderPicker(page: Page, folder: string): Promise<AnsweredCall[]>;
export function watchCommands(
  page: Page,
  handlers?: {
    onCall?: (name: string, args: unknown) => void;
    onReply?: (name: string, ok: boolean, status: number) => void;
  },
): void;
