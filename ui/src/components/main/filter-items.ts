// SPDX-License-Identifier: MIT
import { sortByKeyPath } from '@/lib/format';
import {
  matchesPrepared,
  prepareKeyword,
  prepareName,
  type Keyword,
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

// Names prepared at a time while the page is idle, and the pause between two such slices.
const NAMES_PER_SLICE = 100;
const SLICE_PAUSE_MS = 4;

/**
 * Prepares the names of `items` for searching a few at a time, between the page's other work, so
 * that the first keystroke in a big folder does not spell out thousands of names. Returns a
 * function that stops it.
 */
export function prepareNamesWhenIdle(items: readonly { name: string }[]): () => void {
  let next = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const slice = () => {
    const stop = Math.min(items.length, next + NAMES_PER_SLICE);
    for (; next < stop; next += 1) preparedName(items[next]);
    if (next < items.length) timer = setTimeout(slice, SLICE_PAUSE_MS);
  };
  timer = setTimeout(slice, SLICE_PAUSE_MS);
  return () => clearTimeout(timer);
}

// The last search of each list: a keystroke that lengthens the keyword looks only at what the
// shorter keyword found, for every name that holds or spells a keyword holds or spells each of
// its beginnings too.
const lastSearches = new WeakMap<object, { key: Keyword; found: WeakSet<object> }>();

const lengthens = (key: Keyword, before: Keyword) =>
  key.literal.startsWith(before.literal) && key.syllables.startsWith(before.syllables);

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
  if (key === null) return [];
  const last = lastSearches.get(list);
  const candidates = last && lengthens(key, last.key) ? last.found : null;
  const found = list.filter(
    (item) =>
      (candidates === null || candidates.has(item)) && matchesPrepared(preparedName(item), key),
  );
  lastSearches.set(list, { key, found: new WeakSet(found) });
  return sortByKeyPath(found, keyPath);
}
