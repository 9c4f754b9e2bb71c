// SPDX-License-Identifier: MIT
import { describe, expect, it } from 'vitest';
import { matchesName, prepareKeyword, prepareName } from '@/lib/pinyin-search';

describe('matchesName', () => {
  it.each([
    // The keyword as it stands in the name.
    ['中国电影', '国电', true],
    ['My.Trip.2020.mp4', 'trip.20', true],
    // Whole syllables, the last one possibly cut short.
    ['中国电影', 'zhongguo', true],
    ['中国电影', 'zhongg', true],
    ['中国电影', 'guodiany', true],
    ['中国电影', 'zhonguo', false],
    ['中国电影', 'zhongguoa', false],
    ['中', 'zhongg', false],
    // Initials only; the two readings are not mixed.
    ['中国电影', 'zg', true],
    ['中国电影', 'zgdy', true],
    ['中国电影', 'gdy', true],
    ['中国电影', 'zgdianying', false],
    ['中国电影', 'xyz', false],
    // Spaces and case are ignored.
    ['中国电影', 'Guo Dian', true],
    ['中国电影', ' Z G ', true],
    ['中国电影', 'ZHONGGUO', true],
    ['My Trip.mp4', 'my trip', true],
    ['中 国', 'zg', true],
    // Accents on both sides; ü after l or n is typed as v.
    ['Café', 'cafe', true],
    ['cafe', 'CAFÉ', true],
    ['中国', 'zhōng', true],
    ['绿色', 'lüse', true],
    ['绿色', 'lvse', true],
    ['绿色', 'lǜ', true],
    ['女人', 'nü', true],
    ['略', 'lüe', true],
    ['Lü Bu', 'lü', true],
    // Digits and Latin letters beside syllables, on either side.
    ['第9集.mkv', 'di9', true],
    ['第9集.mkv', 'di9ji', true],
    ['第9集.mkv', 'd9j', true],
    ['第9集.mkv', '9ji', true],
    ['第9集.mkv', 'ji.mkv', true],
    ['中9', 'zhong9', true],
    ['中a', 'zhonga', true],
    ['2020中国', '20zhong', true],
    ['中国2020', 'guo20', true],
    ['中国2020', 'g20', true],
    ['abc中国', 'czhong', true],
    ['a中b国c', 'azhongbguoc', true],
    ['a中b国c', 'azbgc', true],
    ['第9集', 'di8', false],
    // Any reading of a character with several.
    ['银行', 'yinhang', true],
    ['银行', 'yinxing', true],
    ['长城', 'zhangcheng', true],
    ['长城', 'cc', true],
    ['长城', 'zc', true],
    ['重庆', 'chongq', true],
    // Nothing matches an empty keyword or name.
    ['中国', '', false],
    ['中国', '   ', false],
    ['', 'z', false],
  ])('%s with %j → %s', (name, keyword, found) => {
    expect(matchesName(name, keyword)).toBe(found);
  });
});

// The rule spelled out the slow way, one run from each start with sets of positions, against
// which the page's one-pass matcher is checked on names and keywords made at random.
function slowMatches(name: string, keyword: string): boolean {
  const key = prepareKeyword(keyword);
  if (key === null || name === '') return false;
  const prepared = prepareName(name);
  if (prepared.text.includes(key.literal)) return true;
  const end = key.literal.length;
  const run = (start: number, initials: boolean) => {
    let positions = new Set([0]);
    for (let i = start; i < prepared.characters.length && positions.size > 0; i += 1) {
      const character = prepared.characters[i];
      const readings = prepared.readings[i];
      const next = new Set<number>();
      for (const at of positions) {
        if (readings.length === 0) {
          if (key.literal.startsWith(character, at)) next.add(at + character.length);
        }
        for (const reading of readings) {
          if (initials) {
            if (key.syllables.startsWith(reading[0], at)) next.add(at + 1);
          } else if (key.syllables.startsWith(reading, at)) next.add(at + reading.length);
          else if (reading.startsWith(key.syllables.slice(at))) next.add(end);
        }
      }
      if (next.has(end)) return true;
      positions = next;
    }
    return false;
  };
  return prepared.characters.some((_, start) => run(start, false) || run(start, true));
}

/** Whole numbers below n, the same sequence for the same seed. */
function randomFrom(seed: number) {
  let state = seed;
  return (n: number) => {
    state = (state * 1_103_515_245 + 12_345) % 2 ** 31;
    return Math.floor((state / 2 ** 31) * n);
  };
}

describe('the one-pass matcher', () => {
  it('agrees with the rule spelled out run by run', () => {
    const random = randomFrom(7);
    const pool = [...'中国电影银行长城重庆绿色女人略第集a9 éZ.'];
    const syllables = ['zhong', 'guo', 'dian', 'ying', 'yin', 'hang', 'xing', 'chang', 'cheng'];
    const pieces = [...syllables, 'lv', 'nü', 'z', 'g', 'd', 'c', 'x', 'a', '9', 'e', ' ', 'o'];
    let matched = 0;
    for (let i = 0; i < 3000; i += 1) {
      const name = Array.from({ length: random(9) }, () => pool[random(pool.length)]).join('');
      const keyword = Array.from({ length: 1 + random(4) }, () => pieces[random(pieces.length)])
        .join('')
        .slice(0, 1 + random(12));
      const expected = slowMatches(name, keyword);
      if (expected) matched += 1;
      expect(matchesName(name, keyword), `${name} with ${keyword}`).toBe(expected);
    }
    // Both outcomes come up often.
    expect(matched).toBeGreaterThan(200);
    expect(matched).toBeLessThan(2700);
  });

  it('agrees with it for keywords spelled from runs of long names, short and long', () => {
    const random = randomFrom(11);
    const pool = [...'中国电影银行长城重庆绿色女人略第集a9 é.😀'];
    let longMatched = 0;
    for (let i = 0; i < 600; i += 1) {
      const name = Array.from({ length: 10 + random(30) }, () => pool[random(pool.length)]).join(
        '',
      );
      const { characters, readings } = prepareName(name);
      const start = random(characters.length >> 1);
      const run = characters.slice(start, start + 1 + random(characters.length - start));
      const initials = random(2) === 0;
      let keyword = run
        .map((c, k) => {
          const choices = readings[start + k];
          if (choices.length === 0) return c;
          const reading = choices[random(choices.length)];
          return initials ? reading[0] : reading;
        })
        .join('');
      // Now and then a letter is changed or the end is cut inside a syllable.
      if (random(3) === 0) keyword = keyword.slice(0, random(keyword.length) + 1);
      if (random(3) === 0) {
        const at = random(keyword.length);
        keyword = keyword.slice(0, at) + 'qwxz'[random(4)] + keyword.slice(at + 1);
      }
      const expected = slowMatches(name, keyword);
      if (expected && keyword.length > 30) longMatched += 1;
      expect(matchesName(name, keyword), `${name} with ${keyword}`).toBe(expected);
    }
    // Keywords beyond the 30 code units that fit in a mask were among those found.
    expect(longMatched).toBeGreaterThan(20);
  });
});
