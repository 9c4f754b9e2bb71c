// SPDX-License-Identifier: MIT
import { sortByKeyPath } from '@/lib/format';
import {
  matchesPrepared,
  prepareKeyword,
  prepareName,
  type PreparedName,
} from '@/lib/pinyin-search';

export const SORT_BY_NAME = ['name'];
export const SORT_BY_MODIFIED = ['modified_time', 'secs_since_epoch'];

// Each item's name made ready for searching once, for as long as the item lives: a keystroke in
// a folder of thousands of videos would otherwise spell out every name again.
const preparedNames = new WeakMap<object, PreparedName>();

function preparedName(item: { name: string }): PreparedName {
  let prepared = preparedNames.get(item);
  if (prepared?.name !== item.name) {
    prepared = prepareName(item.name);
    preparedNames.set(item, prepared);
  }
  return prepared;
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
  if (searchText.trim() === '') return sortByKeyPath(list, keyPath);
  const key = prepareKeyword(searchText);
  const found = key === null ? [] : list.filter((item) => matchesPrepared(preparedName(item), key));
  return sortByKeyPath(found, keyPath);
}
