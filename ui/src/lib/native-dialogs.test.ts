// SPDX-License-Identifier: MIT
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MESSAGE_HANDLER } from '@/lib/bridge';
import { installNativeDialogs } from '@/lib/native-dialogs';

interface DialogWindow {
  alert: (message?: unknown) => void;
  confirm: (message?: unknown) => unknown;
}

function fakeWindow(): DialogWindow {
  return { alert: vi.fn(), confirm: vi.fn(() => false) };
}

describe('installNativeDialogs', () => {
  afterEach(() => {
    delete (window as unknown as { webkit?: unknown }).webkit;
  });

  it('leaves the browser boxes alone without the shell', () => {
    const target = fakeWindow();
    const { alert, confirm } = target;
    expect(installNativeDialogs(target as unknown as Window)).toBe(false);
    expect(target.alert).toBe(alert);
    expect(target.confirm).toBe(confirm);
  });

  it('sends alert as plugin:dialog|message without waiting, confirm as plugin:dialog|confirm', async () => {
    let answer!: (text: string) => void;
    const postMessage = vi.fn((message: string) =>
      message.includes('confirm')
        ? Promise.resolve('true')
        : new Promise<string>((r) => (answer = r)),
    );
    (window as unknown as { webkit: unknown }).webkit = {
      messageHandlers: { [MESSAGE_HANDLER]: { postMessage } },
    };
    const target = fakeWindow();
    expect(installNativeDialogs(target as unknown as Window)).toBe(true);

    expect(target.alert('未找到该视频的封面文件')).toBeUndefined();
    await expect(target.confirm('继续?')).resolves.toBe(true);
    answer('null');

    expect(postMessage.mock.calls.map((c) => JSON.parse(c[0]))).toEqual([
      { command: 'plugin:dialog|message', args: { message: '未找到该视频的封面文件' } },
      { command: 'plugin:dialog|confirm', args: { message: '继续?' } },
    ]);
  });
});
