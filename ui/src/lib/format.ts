// SPDX-License-Identifier: MIT
import get from 'lodash.get';
import type { Duration, Timestamp } from '@/types';

const SIZE_UNITS = ['B', 'KB', 'MB', 'GB', 'TB'] as const;

export function formatFileSize(bytes: number): string {
  if (bytes === 0) return '0 B';
  // Whole steps of 1024, counted exactly: the logarithm quotient lands just below an integer for
  // some exact powers. Sizes from 1024^5 on stay in TB, the largest unit.
  let i = 0;
  while (i < SIZE_UNITS.length - 1 && bytes >= 1024 ** (i + 1)) i += 1;
  const value = parseFloat((bytes / 1024 ** i).toFixed(2));
  return `${value} ${SIZE_UNITS[i]}`;
}

export function formatDuration(duration: Duration | null | undefined): string {
  if (!duration) return 'N/A';
  const secs = duration.secs;
  const h = Math.floor(secs / 3600);
  const m = Math.floor((secs % 3600) / 60);
  const s = Math.floor(secs % 60);
  const ss = String(s).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${ss}` : `${m}:${ss}`;
}

/** One trailing run of separators removed, then every "\" turned into "/". */
export function normalizePath(path: string): string {
  return path.replace(/[\\/]+$/, '').replace(/\\/g, '/');
}

export const UNNAMED_FOLDER = '未命名文件夹';

export function lastPathSegment(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  const segment = cut < 0 ? path : path.slice(cut + 1);
  return segment === '' ? UNNAMED_FOLDER : segment;
}

type Comparable = string | number;

/**
 * Sorts in place, larger values first; an item whose value is missing, empty or 0 compares equal
 * to every other item. Returns the same list.
 */
export function sortByKeyPath<T>(list: T[], keyPath: readonly string[]): T[] {
  // Each item's value is read once, not at each of the tens of thousands of comparisons of a big
  // folder. The sort of the positions makes the same comparisons of the same values as a sort of
  // the items would, so the order that it leaves is the same.
  const values = list.map((item) => get(item, keyPath as string[]) as Comparable | undefined);
  const order = values.map((_, i) => i);
  order.sort((a, b) => {
    const left = values[a];
    const right = values[b];
    if (!left || !right) return 0;
    return right > left ? 1 : -1;
  });
  const sorted = order.map((i) => list[i]);
  sorted.forEach((item, i) => {
    list[i] = item;
  });
  return list;
}

// The fields that `Date.prototype.toLocaleString()` shows when given no options. One formatter
// for every call: some engines build a new one on each `toLocaleString`, which costs more than
// the rest of a card.
const LOCAL_DATE_TIME = new Intl.DateTimeFormat(undefined, {
  year: 'numeric',
  month: 'numeric',
  day: 'numeric',
  hour: 'numeric',
  minute: 'numeric',
  second: 'numeric',
});

/** A point in time as local date and time text, in the environment's locale and time zone. */
export function formatTimestamp(timestamp: Timestamp): string {
  const date = new Date(timestamp.secs_since_epoch * 1000);
  // A formatter throws on a time outside the Date range, where toLocaleString gives this text.
  return Number.isNaN(date.getTime()) ? 'Invalid Date' : LOCAL_DATE_TIME.format(date);
}
