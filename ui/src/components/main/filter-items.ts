// SPDX-License-Identifier: MIT
import PinyinMatch from 'pinyin-match';
import { sortByKeyPath } from '@/lib/format';

export const SORT_BY_NAME = ['name'];
export const SORT_BY_MODIFIED = ['modified_time', 'secs_since_epoch'];

/** True when the name holds the keyword as typed, or spelled in pinyin by whole syllables or initials. */
export function matchesName(name: string, keyword: string): boolean {
  return PinyinMatch.match(name, keyword) !== false;
}

/**
 * The items whose name matches the search text, sorted by the key path. Without a search text the
 * given list itself is sorted in place, so whoever reads it later sees the order on screen.
 */
export function searchAndSort<T extends { name: string }>(
  items: T[] | undefined,
  searchText: string,
  keyPath: readonly string[],
): T[] {
  const list = items ?? [];
  const found =
    searchText.trim() === '' ? list : list.filter((item) => matchesName(item.name, searchText));
  return sortByKeyPath(found, keyPath);
}
