// SPDX-License-Identifier: MIT
import { describe, expect, it, vi } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import { CUSTOM_COVERS_KEY, useCustomCovers } from '@/hooks/useCustomCovers';
import { installFakeBridge, Rejection } from '@/test/fake-bridge';

function store(covers: Record<string, string>) {
  localStorage.setItem(CUSTOM_COVERS_KEY, JSON.stringify(covers));
}

function stored(): Record<string, string> {
  return JSON.parse(localStorage.getItem(CUSTOM_COVERS_KEY) ?? 'null') as Record<string, string>;
}

describe('getCustomCover', () => {
  it('fulfils with an image path whose file exists', async () => {
    store({ '/m/films': '/m/films/a.jpg' });
    const bridge = installFakeBridge().on('check_file_exists', true);
    const { result } = renderHook(() => useCustomCovers());
    await expect(result.current.getCustomCover('/m/films')).resolves.toBe('/m/films/a.jpg');
    expect(bridge.calls).toEqual([
      { command: 'check_file_exists', args: { path: '/m/films/a.jpg' } },
    ]);
  });

  it('drops a stale member from storage; the next call asks nothing', async () => {
    store({ '/m/films': '/gone.jpg', '/m/other': '/o.jpg' });
    const bridge = installFakeBridge().on('check_file_exists', false);
    const { result } = renderHook(() => useCustomCovers());

    await expect(result.current.getCustomCover('/m/films')).resolves.toBeNull();
    expect(stored()).toEqual({ '/m/other': '/o.jpg' });
    // The instance's copy is not kept in step with storage.
    expect(result.current.customCovers).toEqual({ '/m/films': '/gone.jpg', '/m/other': '/o.jpg' });

    await expect(result.current.getCustomCover('/m/films')).resolves.toBeNull();
    expect(bridge.calls).toHaveLength(1);
  });

  it('fulfils with the unvalidated path when the check is rejected', async () => {
    store({ '/m/films': '/a.jpg' });
    installFakeBridge().on('check_file_exists', new Rejection('无法获取封面管理器锁'));
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { result } = renderHook(() => useCustomCovers());
    await expect(result.current.getCustomCover('/m/films')).resolves.toBe('/a.jpg');
    expect(error).toHaveBeenCalledWith('验证封面路径失败:', '无法获取封面管理器锁');
    expect(stored()).toEqual({ '/m/films': '/a.jpg' });
  });

  it.each([
    ['no stored value', null],
    ['no member', '{"/other":"/o.jpg"}'],
    ['an empty member', '{"/m/films":""}'],
    ['an unreadable value', '{oops'],
  ])('fulfils with null and calls nothing for %s', async (_label, raw) => {
    if (raw !== null) localStorage.setItem(CUSTOM_COVERS_KEY, raw);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const bridge = installFakeBridge();
    const { result } = renderHook(() => useCustomCovers());
    await expect(result.current.getCustomCover('/m/films')).resolves.toBeNull();
    expect(bridge.calls).toEqual([]);
  });
});

describe('setCustomCover and the per-instance copies', () => {
  it('writes its own copy, so a member dropped from storage meanwhile comes back', async () => {
    store({ '/stale': '/gone.jpg' });
    installFakeBridge().on('check_file_exists', false);
    const pane = renderHook(() => useCustomCovers());
    const loader = renderHook(() => useCustomCovers());

    await loader.result.current.getCustomCover('/stale');
    expect(stored()).toEqual({});

    act(() => pane.result.current.setCustomCover('/m/films', '/m/films/a.jpg'));
    expect(stored()).toEqual({ '/stale': '/gone.jpg', '/m/films': '/m/films/a.jpg' });
    expect(pane.result.current.hasCustomCover('/m/films')).toBe(true);
    expect(loader.result.current.hasCustomCover('/m/films')).toBe(false);

    act(() => pane.result.current.setCustomCover('/m/films', '/m/films/b.jpg'));
    act(() => pane.result.current.removeCustomCover('/stale'));
    expect(stored()).toEqual({ '/m/films': '/m/films/b.jpg' });
  });

  it('keeps the new member in the copy when the write fails', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    const { result } = renderHook(() => useCustomCovers());
    act(() => result.current.setCustomCover('/f', '/f/a.jpg'));
    expect(result.current.customCovers).toEqual({ '/f': '/f/a.jpg' });
    expect(error.mock.calls[0]?.[0]).toBe('保存自定义封面失败:');
  });

  it('starts empty and logs when the stored value is unreadable', () => {
    localStorage.setItem(CUSTOM_COVERS_KEY, '{oops');
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { result } = renderHook(() => useCustomCovers());
    expect(result.current.customCovers).toEqual({});
    expect(error.mock.calls[0]?.[0]).toBe('加载自定义封面失败:');
  });
});
