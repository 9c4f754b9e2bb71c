// SPDX-License-Identifier: MIT
// Name search: a keyword finds a name when it occurs in it, or when a run of consecutive
// characters of the name spells it: each Chinese character by one of its readings, every other
// character by itself. The keyword is read either as whole syllables, the last of which may be
// cut short ("zhongg" for 中国), or as initials only ("zg").
import { pinyin } from 'pinyin-pro';

type Spelling = 'syllables' | 'initials';

const HAN = /\p{Script=Han}/u;
const COMBINING_MARKS = /[\u0300-\u036f]/g;
const WHITESPACE = /\s/u;

// Readings without tones, "ü" written as "v" (lv, nve), as people type them.
const readingCache = new Map<string, string[]>();

function readingsOf(character: string): string[] {
  let readings = readingCache.get(character);
  if (readings === undefined) {
    readings = HAN.test(character)
      ? pinyin(character, { multiple: true, type: 'array', toneType: 'none', v: true }).filter(
          (reading) => /^[a-z]+$/.test(reading),
        )
      : [];
    readingCache.set(character, readings);
  }
  return readings;
}

/** Lower case without accents: decomposed, combining marks dropped. */
function plain(text: string): string {
  return text.toLowerCase().normalize('NFD').replace(COMBINING_MARKS, '');
}

/**
 * The keyword in two forms of equal length: `literal` with accents dropped (ü → u), to compare
 * with the name's own characters, and `syllables`, where "ü" after l or n is "v" (lü, lüe, nü,
 * nüe), to compare with readings.
 */
function normalizeKeyword(keyword: string) {
  const decomposed = keyword.replace(/\s+/gu, '').toLowerCase().normalize('NFD');
  return {
    literal: decomposed.replace(COMBINING_MARKS, ''),
    syllables: decomposed.replace(/([ln])u\u0308/g, '$1v').replace(COMBINING_MARKS, ''),
  };
}

export interface Keyword {
  literal: string;
  syllables: string;
}

/** The keyword positions reached after one more character of the name, from `positions`. */
function advance(
  positions: Set<number>,
  character: string,
  readings: readonly string[],
  key: Keyword,
  spelling: Spelling,
): Set<number> {
  const end = key.literal.length;
  const next = new Set<number>();
  for (const at of positions) {
    if (readings.length === 0) {
      if (key.literal.startsWith(character, at)) next.add(at + character.length);
      continue;
    }
    for (const reading of readings) {
      if (spelling === 'initials') {
        if (key.syllables.startsWith(reading[0], at)) next.add(at + 1);
      } else if (key.syllables.startsWith(reading, at)) {
        next.add(at + reading.length);
      } else if (reading.startsWith(key.syllables.slice(at))) {
        // The keyword ends inside this syllable.
        next.add(end);
      }
    }
  }
  return next;
}

function spells(name: PreparedName, start: number, key: Keyword, spelling: Spelling): boolean {
  const end = key.literal.length;
  let positions = new Set([0]);
  for (let i = start; i < name.characters.length && positions.size > 0; i += 1) {
    positions = advance(positions, name.characters[i], name.readings[i], key, spelling);
    if (positions.has(end)) return true;
  }
  return false;
}

/**
 * A name made ready for any number of searches: its plain text and, without the blanks (which
 * spell nothing, so "my trip" still finds "My Trip"), its characters with their readings. A
 * list searched at every keystroke prepares each name once, not once per keystroke.
 */
export interface PreparedName {
  readonly name: string;
  readonly text: string;
  readonly characters: readonly string[];
  readonly readings: readonly (readonly string[])[];
}

export function prepareName(name: string): PreparedName {
  const text = plain(name);
  const characters = Array.from(text).filter((character) => !WHITESPACE.test(character));
  return { name, text, characters, readings: characters.map(readingsOf) };
}

/** A keyword made ready once for a whole list; null when it can match nothing. */
export function prepareKeyword(keyword: string): Keyword | null {
  const key = normalizeKeyword(keyword);
  return key.literal === '' ? null : key;
}

export function matchesPrepared(name: PreparedName, key: Keyword): boolean {
  if (name.name === '') return false;
  if (name.text.includes(key.literal)) return true;
  for (let start = 0; start < name.characters.length; start += 1) {
    if (spells(name, start, key, 'syllables') || spells(name, start, key, 'initials')) {
      return true;
    }
  }
  return false;
}

/**
 * True when the name holds the keyword as typed or spells it in pinyin. Letter case, accents and
 * the keyword's whitespace are ignored; an empty name or keyword matches nothing.
 */
export function matchesName(name: string, keyword: string): boolean {
  const key = prepareKeyword(keyword);
  return key !== null && matchesPrepared(prepareName(name), key);
}
