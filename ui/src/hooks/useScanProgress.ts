// SPDX-License-Identifier: MIT
import { useEffect, useState } from 'react';
import { invoke } from '@/lib/bridge';

/**
 * How often the native side is asked while a scan runs: the line changes at least every second,
 * and each change draws the page again, a cost the page pays for the whole scan.
 */
export const SCAN_PROGRESS_POLL_MS = 800;
/** A scan shorter than this shows no count: the line would only flicker. */
export const SCAN_PROGRESS_SHOWN_AFTER_MS = 1000;

/**
 * The number of videos the running scan has described so far, once `scanning` has held for a
 * second; null otherwise. Asks "get_scan_progress" every 0.8 s while `scanning` holds,
 * the next question only after the last one settled, so a busy native side never has two.
 */
export function useScanProgress(scanning: boolean): number | null {
  const [described, setDescribed] = useState<number | null>(null);

  useEffect(() => {
    if (!scanning) return;
    const started = Date.now();
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const poll = async () => {
      try {
        const count = await invoke('get_scan_progress');
        if (!stopped && Date.now() - started >= SCAN_PROGRESS_SHOWN_AFTER_MS) setDescribed(count);
      } catch {
        // The count is only a sign of life; the next question may be answered.
      }
      if (!stopped) timer = setTimeout(() => void poll(), SCAN_PROGRESS_POLL_MS);
    };
    timer = setTimeout(() => void poll(), SCAN_PROGRESS_POLL_MS);
    return () => {
      stopped = true;
      clearTimeout(timer);
      setDescribed(null);
    };
  }, [scanning]);

  return scanning ? described : null;
}

/** The line that shows a scan's count. */
export function scanProgressText(described: number): string {
  return `已扫描 ${described} 个视频`;
}
