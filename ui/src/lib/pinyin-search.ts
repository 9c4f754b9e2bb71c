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

interface Keyword {
  literal: string;
  syllables: string;
}

/** The keyword positions reached after one more character of the name, from `positions`. */
function advance(
  positions: Set<number>,
  character: string,
  key: Keyword,
  spelling: Spelling,
): Set<number> {
  // Blanks of the name spell nothing: the keyword's own blanks are dropped, so "my trip"
  // still finds "My Trip".
  if (WHITESPACE.test(character)) return positions;
  const end = key.literal.length;
  const next = new Set<number>();
  const readings = readingsOf(character);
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

function spells(name: string[], start: number, key: Keyword, spelling: Spelling): boolean {
  const end = key.literal.length;
  let positions = new Set([0]);
  for (let i = start; i < name.length && positions.size > 0; i += 1) {
    positions = advance(positions, name[i], key, spelling);
    if (positions.has(end)) return true;
  }
  return false;
}

/**
 * True when the name holds the keyword as typed or spells it in pinyin. Letter case, accents and
 * the keyword's whitespace are ignored; an empty name or keyword matches nothing.
 */
export function matchesName(name: string, keyword: string): boolean {
  const key = normalizeKeyword(keyword);
  if (key.literal === '' || name === '') return false;
  const text = plain(name);
  if (text.includes(key.literal)) return true;
  const characters = Array.from(text);
  for (let start = 0; start < characters.length; start += 1) {
    if (WHITESPACE.test(characters[start])) continue;
    if (spells(characters, start, key, 'syllables') || spells(characters, start, key, 'initials')) {
      return true;
    }
  }
  return false;
}
