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
  /** `syllables` from each position on, for a keyword that ends inside a syllable. */
  rests: readonly string[];
  /** For a keyword of up to `MASK_BITS` code units: its positions as bits, for `spellsByBits`. */
  bits: KeywordBits | null;
  /**
   * The letters a to z that any name it matches holds, in its text or its readings: those the
   * keyword has in both of its forms (ü is u in one and v in the other).
   */
  letters: number;
}

// Keyword positions are bits of a 32-bit number, the end included.
const MASK_BITS = 30;

/**
 * A keyword's positions as bits (bit `at` for position `at`): where each code unit stands in the
 * literal and in the syllables, and, found on first use, where a string stands and where a
 * syllable can take the rest of the keyword.
 */
interface KeywordBits {
  literalAt: Map<number, number>;
  syllablesAt: Map<number, number>;
  /** Where a non-Chinese character of more than one code unit stands in the literal. */
  characterAt: Map<string, number>;
  /** Where a reading stands in the syllables, and where it begins with their rest. */
  readingAt: Map<string, { occurs: number; ends: number }>;
}

function positionsOf(text: string): Map<number, number> {
  const at = new Map<number, number>();
  for (let i = 0; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    at.set(code, (at.get(code) ?? 0) | (1 << i));
  }
  return at;
}

function readingBits(key: Keyword, bits: KeywordBits, reading: string) {
  let found = bits.readingAt.get(reading);
  if (found === undefined) {
    found = { occurs: 0, ends: 0 };
    for (let at = 0; at < key.syllables.length; at += 1) {
      if (key.syllables.startsWith(reading, at)) found.occurs |= 1 << at;
      else if (reading.startsWith(key.rests[at])) found.ends |= 1 << at;
    }
    bits.readingAt.set(reading, found);
  }
  return found;
}

/**
 * `spells` for a short keyword, with the positions that runs have reached held as the bits of
 * one number: a step is a few lookups and shifts whatever the number of runs.
 */
function spellsByBits(name: PreparedName, key: Keyword, bits: KeywordBits, spelling: Spelling) {
  const endBit = 1 << key.literal.length;
  const initials = spelling === 'initials';
  let positions = 0;
  for (let i = 0; i < name.characters.length; i += 1) {
    // Position 0: a run may begin at this character.
    const open = positions | 1;
    const readings = name.readings[i];
    let next = 0;
    if (readings.length === 0) {
      const character = name.characters[i];
      if (character.length === 1) {
        next = (open & (bits.literalAt.get(character.charCodeAt(0)) ?? 0)) << 1;
      } else {
        let at = bits.characterAt.get(character);
        if (at === undefined) {
          at = 0;
          for (let p = 0; p < key.literal.length; p += 1) {
            if (key.literal.startsWith(character, p)) at |= 1 << p;
          }
          bits.characterAt.set(character, at);
        }
        next = (open & at) << character.length;
      }
    } else {
      for (const reading of readings) {
        if (initials) {
          next |= (open & (bits.syllablesAt.get(reading.charCodeAt(0)) ?? 0)) << 1;
        } else {
          const { occurs, ends } = readingBits(key, bits, reading);
          // The keyword ends inside this syllable.
          if ((open & ends) !== 0) return true;
          next |= (open & occurs) << reading.length;
        }
      }
    }
    if ((next & endBit) !== 0) return true;
    positions = next & (endBit - 1);
  }
  return false;
}

// The keyword positions that runs have reached before and after a character, and the stamps
// that mark a position reached at a step: nothing is made for each character of a name.
let reached = new Int32Array(64);
let reaching = new Int32Array(64);
let stamps = new Uint32Array(64);
let stamp = 0;

/**
 * True when some run of consecutive characters of the name spells the whole keyword in one of
 * the two spellings. One pass over the name: each character may begin a run, so position 0 is
 * open before every character, beside the positions that runs begun earlier have reached.
 */
function spells(name: PreparedName, key: Keyword, spelling: Spelling): boolean {
  const { literal, syllables, rests } = key;
  const end = literal.length;
  if (stamps.length <= end) {
    reached = new Int32Array(2 * (end + 1));
    reaching = new Int32Array(2 * (end + 1));
    stamps = new Uint32Array(2 * (end + 1));
  }
  const initials = spelling === 'initials';
  let count = 0;
  for (let i = 0; i < name.characters.length; i += 1) {
    const character = name.characters[i];
    const readings = name.readings[i];
    if (stamp === 0xffffffff) {
      stamps.fill(0);
      stamp = 0;
    }
    stamp += 1;
    let nextCount = 0;
    // The run that begins at this character, then those begun before it.
    for (let k = -1; k < count; k += 1) {
      const at = k < 0 ? 0 : reached[k];
      if (k >= 0 && at === 0) continue;
      if (readings.length === 0) {
        if (!literal.startsWith(character, at)) continue;
        const to = at + character.length;
        if (to === end) return true;
        if (stamps[to] !== stamp) {
          stamps[to] = stamp;
          reaching[nextCount++] = to;
        }
        continue;
      }
      for (let r = 0; r < readings.length; r += 1) {
        const reading = readings[r];
        let to: number;
        if (initials) {
          if (syllables.charCodeAt(at) !== reading.charCodeAt(0)) continue;
          to = at + 1;
        } else if (syllables.startsWith(reading, at)) {
          to = at + reading.length;
        } else {
          // The keyword may end inside this syllable.
          if (reading.startsWith(rests[at])) return true;
          continue;
        }
        if (to === end) return true;
        if (stamps[to] !== stamp) {
          stamps[to] = stamp;
          reaching[nextCount++] = to;
        }
      }
    }
    [reached, reaching] = [reaching, reached];
    count = nextCount;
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
  /** The letters a to z in the text and in the readings, as bits. */
  readonly letters: number;
}

/** The letters a to z of `text` added to `mask`, letter a as bit 0. */
function lettersOf(text: string, mask = 0): number {
  let letters = mask;
  for (let i = 0; i < text.length; i += 1) {
    const letter = text.charCodeAt(i) - 97;
    if (letter >= 0 && letter < 26) letters |= 1 << letter;
  }
  return letters;
}

export function prepareName(name: string): PreparedName {
  const text = plain(name);
  const characters = Array.from(text).filter((character) => !WHITESPACE.test(character));
  const readings = characters.map(readingsOf);
  let letters = lettersOf(text);
  for (const choices of readings)
    for (const reading of choices) letters = lettersOf(reading, letters);
  return { name, text, characters, readings, letters };
}

/** A keyword made ready once for a whole list; null when it can match nothing. */
export function prepareKeyword(keyword: string): Keyword | null {
  const { literal, syllables } = normalizeKeyword(keyword);
  if (literal === '') return null;
  const rests = Array.from({ length: syllables.length }, (_, at) => syllables.slice(at));
  const bits =
    literal.length > MASK_BITS
      ? null
      : {
          literalAt: positionsOf(literal),
          syllablesAt: positionsOf(syllables),
          characterAt: new Map<string, number>(),
          readingAt: new Map<string, { occurs: number; ends: number }>(),
        };
  let letters = 0;
  for (let i = 0; i < literal.length; i += 1) {
    if (literal[i] === syllables[i]) letters = lettersOf(literal[i], letters);
  }
  return { literal, syllables, rests, bits, letters };
}

export function matchesPrepared(name: PreparedName, key: Keyword): boolean {
  if (name.name === '') return false;
  // Each letter of the keyword stands as itself in the name or in one of its readings.
  if ((key.letters & ~name.letters) !== 0) return false;
  if (name.text.includes(key.literal)) return true;
  const { bits } = key;
  if (bits !== null) {
    return spellsByBits(name, key, bits, 'syllables') || spellsByBits(name, key, bits, 'initials');
  }
  return spells(name, key, 'syllables') || spells(name, key, 'initials');
}

/**
 * True when the name holds the keyword as typed or spells it in pinyin. Letter case, accents and
 * the keyword's whitespace are ignored; an empty name or keyword matches nothing.
 */
export function matchesName(name: string, keyword: string): boolean {
  const key = prepareKeyword(keyword);
  return key !== null && matchesPrepared(prepareName(name), key);
}
