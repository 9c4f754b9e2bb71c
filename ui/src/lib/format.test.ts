// SPDX-License-Identifier: MIT
import { describe, expect, it } from 'vitest';
import {
  formatDuration,
  formatFileSize,
  formatTimestamp,
  lastPathSegment,
  normalizePath,
  sortByKeyPath,
} from '@/lib/format';

describe('formatFileSize', () => {
  it.each([
    [0, '0 B'],
    [1, '1 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '1.5 KB'],
    [1500000, '1.43 MB'],
    [1048575, '1024 KB'],
    [1048576, '1 MB'],
    [1024 ** 3 - 1, '1024 MB'],
    [1024 ** 3, '1 GB'],
    [1024 ** 4 - 1, '1024 GB'],
    [1024 ** 4, '1 TB'],
    [1024 ** 5, '1024 TB'],
  ])('%d bytes → %s', (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text);
  });
});

describe('formatDuration', () => {
  it.each([
    [null, 'N/A'],
    [undefined, 'N/A'],
    [{ secs: 0, nanos: 0 }, '0:00'],
    [{ secs: 59, nanos: 900_000_000 }, '0:59'],
    [{ secs: 65, nanos: 0 }, '1:05'],
    [{ secs: 3600, nanos: 0 }, '1:00:00'],
    [{ secs: 3725, nanos: 0 }, '1:02:05'],
    [{ secs: 90000, nanos: 0 }, '25:00:00'],
  ])('%o → %s', (duration, text) => {
    expect(formatDuration(duration)).toBe(text);
  });
});

describe('path texts', () => {
  it.each([
    ['D:\\Media\\Films\\', 'D:/Media/Films'],
    ['D:\\', 'D:'],
    ['/media/films//', '/media/films'],
    ['\\/\\', ''],
    ['a\\b/c', 'a/b/c'],
  ])('normalizePath(%j) → %j', (path, text) => {
    expect(normalizePath(path)).toBe(text);
  });

  it.each([
    ['D:\\Media\\Films', 'Films'],
    ['D:/Media/Films', 'Films'],
    ['Films', 'Films'],
    ['D:\\', '未命名文件夹'],
    ['', '未命名文件夹'],
    ['/home/user/视频', '视频'],
  ])('lastPathSegment(%j) → %j', (path, text) => {
    expect(lastPathSegment(path)).toBe(text);
  });
});

describe('sortByKeyPath', () => {
  it('puts later times first, sorts in place and returns the same list', () => {
    const items = [1, 3, 2].map((secs) => ({
      id: secs,
      modified_time: { secs_since_epoch: secs },
    }));
    const sorted = sortByKeyPath(items, ['modified_time', 'secs_since_epoch']);
    expect(sorted).toBe(items);
    expect(items.map((i) => i.id)).toEqual([3, 2, 1]);
  });

  it('orders names by code units, larger first', () => {
    const names = ['b', 'B', '中文', 'a'].map((name) => ({ name }));
    expect(sortByKeyPath(names, ['name']).map((n) => n.name)).toEqual(['中文', 'b', 'a', 'B']);
  });

  it.each([
    ['a missing step', { other: 1 }],
    ['a null step', { modified_time: null }],
    ['a zero value', { modified_time: { secs_since_epoch: 0 } }],
  ])('compares %s as equal to every item', (_label, odd) => {
    // With a comparator answering 0 the stable sort keeps the two in their order either way.
    const newer = { modified_time: { secs_since_epoch: 9 } };
    expect(sortByKeyPath([odd, newer], ['modified_time', 'secs_since_epoch'])).toEqual([
      odd,
      newer,
    ]);
    expect(sortByKeyPath([newer, odd], ['modified_time', 'secs_since_epoch'])).toEqual([
      newer,
      odd,
    ]);
  });
  it('leaves a big list in the order that the standard sort gives it with the comparator', () => {
    // Equal, missing and zero values, where the comparator's answers depend on the sort's steps.
    const items = Array.from({ length: 2000 }, (_, i) => ({
      id: i,
      modified_time: i % 7 === 0 ? null : { secs_since_epoch: (i * 7919) % 50 },
    }));
    const expected = [...items].sort((a, b) => {
      const left = a.modified_time?.secs_since_epoch;
      const right = b.modified_time?.secs_since_epoch;
      if (!left || !right) return 0;
      return right > left ? 1 : -1;
    });
    const sorted = sortByKeyPath(items, ['modified_time', 'secs_since_epoch']);
    expect(sorted).toBe(items);
    expect(items.map((i) => i.id)).toEqual(expected.map((i) => i.id));
  });
});

describe('formatTimestamp', () => {
  // The last two lie outside the Date range, where toLocaleString says "Invalid Date".
  it.each([0, 86_400, 1_700_000_000, 1_700_000_000.5, 8.64e12 + 1, Number.MAX_SAFE_INTEGER])(
    'shows %d seconds as toLocaleString shows that time',
    (secs) => {
      expect(formatTimestamp({ secs_since_epoch: secs, nanos_since_epoch: 5 })).toBe(
        new Date(secs * 1000).toLocaleString(),
      );
    },
  );
});
