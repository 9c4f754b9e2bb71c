// SPDX-License-Identifier: MIT
import { sortByKeyPath } from '@/lib/format';
import { matchesName } from '@/lib/pinyin-search';

export const SORT_BY_NAME = ['name'];
export const SORT_BY_MODIFIED = ['modified_time', 'secs_since_epoch'];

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
