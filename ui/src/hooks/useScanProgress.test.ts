// SPDX-License-Identifier: MIT
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, installFakeBridge, type FakeBridge } from '@/test/fake-bridge';
import { SCAN_PROGRESS_POLL_MS as POLL, useScanProgress } from './useScanProgress';

let bridge: FakeBridge;

beforeEach(() => {
  vi.useFakeTimers();
  bridge = installFakeBridge();
});

afterEach(() => {
  vi.useRealTimers();
});

/** Moves the clock on and lets the polls that came due settle. */
async function elapse(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

function renderProgress(scanning: boolean) {
  return renderHook(({ on }) => useScanProgress(on), { initialProps: { on: scanning } });
}

describe('useScanProgress', () => {
  it('shows the rising count after the first second and stops asking when the scan ends', async () => {
    let count = 0;
    bridge.on('get_scan_progress', () => (count += 7));
    const { result, rerender } = renderProgress(true);

    // The first answer comes before the first second and is not shown; the second is.
    await elapse(2 * POLL - 1);
    expect(result.current).toBeNull();
    await elapse(1);
    expect(result.current).toBe(14);
    await elapse(POLL);
    expect(result.current).toBe(21);

    rerender({ on: false });
    expect(result.current).toBeNull();
    const asked = bridge.callsOf('get_scan_progress').length;
    await elapse(5000);
    expect(bridge.callsOf('get_scan_progress')).toHaveLength(asked);

    // The next scan starts with no count, not the last one.
    rerender({ on: true });
    await elapse(POLL);
    expect(result.current).toBeNull();
    await elapse(POLL);
    expect(result.current).toBe(asked * 7 + 14);
  });

  it('never asks twice at once and keeps asking after a failed answer', async () => {
    const slow = deferred<number>();
    const answers: (() => number | Promise<number>)[] = [
      () => slow.promise,
      () => {
        throw new Error('busy');
      },
      () => 40,
    ];
    bridge.on('get_scan_progress', () => answers.shift()?.() ?? 41);
    const { result } = renderProgress(true);

    await elapse(3000);
    expect(bridge.callsOf('get_scan_progress')).toHaveLength(1);
    slow.resolve(12);
    await elapse(0);
    expect(result.current).toBe(12);

    await elapse(POLL); // rejected: the count stays
    expect(result.current).toBe(12);
    await elapse(POLL);
    expect(result.current).toBe(40);
    expect(bridge.callsOf('get_scan_progress')).toHaveLength(3);
  });
});
