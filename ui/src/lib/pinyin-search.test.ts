// SPDX-License-Identifier: MIT
import { describe, expect, it } from 'vitest';
import { matchesName } from '@/lib/pinyin-search';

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
