// SPDX-License-Identifier: MIT
// Inside the desktop window the page's alert and confirm become the shell's native message boxes.
// In browser mode there is no native dialog, so the browser's own boxes stay, and the bridge
// answers the message and confirm commands with them.
import { errorText, hasNativeShell, invoke } from '@/lib/bridge';

export function installNativeDialogs(target: Window = window): boolean {
  if (!hasNativeShell()) return false;
  target.alert = (message?: unknown) => {
    // alert does not wait for the box to be closed.
    invoke('plugin:dialog|message', { message: String(message ?? '') }).catch((err: unknown) => {
      console.error('plugin:dialog|message', errorText(err));
    });
  };
  // The native box answers asynchronously, so confirm hands back a promise of the answer.
  (target as unknown as { confirm: (message?: unknown) => Promise<boolean> }).confirm = (
    message?: unknown,
  ) => invoke('plugin:dialog|confirm', { message: String(message ?? '') });
  return true;
}

installNativeDialogs();
