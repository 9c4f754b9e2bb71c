// SPDX-License-Identifier: MIT
import { errorText, invoke } from '@/lib/bridge';

export interface SystemActions {
  playVideo: (path: string) => Promise<void>;
  openFolder: (path: string) => Promise<void>;
}

/** The program that opens a file with its associated application, by platform. */
function openerFor(platform: string): { command: string; args: (path: string) => string[] } {
  if (platform.includes('Mac')) return { command: 'open', args: (path) => [path] };
  // "start" is built into the command interpreter, so it is reached through it, the way the
  // native side plays a video itself.
  if (platform.includes('Win'))
    return { command: 'cmd', args: (path) => ['/C', 'start', '', path] };
  return { command: 'xdg-open', args: (path) => [path] };
}

async function playVideo(path: string): Promise<void> {
  try {
    await invoke('open_video', { path });
    return;
  } catch (err) {
    console.error('播放视频失败:', errorText(err));
  }
  const opener = openerFor(globalThis.navigator?.platform ?? '');
  try {
    await invoke('execute_command', { command: opener.command, args: opener.args(path) });
  } catch (err) {
    console.error('执行系统命令失败:', errorText(err));
    throw new Error('无法打开视频文件');
  }
}

async function openFolder(path: string): Promise<void> {
  try {
    await invoke('open_folder', { path });
  } catch (err) {
    console.error('打开文件夹失败:', errorText(err));
    throw new Error('无法打开文件夹');
  }
}

export function useSystemActions(): SystemActions {
  return { playVideo, openFolder };
}
