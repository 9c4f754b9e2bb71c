// SPDX-License-Identifier: MIT
#include "platform/text.hpp"

#include <gtest/gtest.h>

namespace {

using namespace rk::platform;

// The UTF-8 bytes of U+FFFD, the replacement character.
constexpr const char* kFffd = "\xEF\xBF\xBD";

// The two checks must agree: utf8_error has a value exactly when is_valid_utf8 returns false.
TEST(Utf8Validation, AcceptsWellFormedAndRejectsEveryIllFormedKind) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  // The invalid cases cover overlong forms, a surrogate, a value above U+10FFFF, lead bytes that
  // never occur (F5, FF), a stray continuation byte and a sequence cut off at the end.
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xE4\xB8\xAD\xE6\x96\x87.mp4", true},  // 中文.mp4
      {"\xF0\x9F\x8E\xAC", true},              // U+1F3AC
      {"\xF4\x8F\xBF\xBF", true},              // U+10FFFF
      {"\xC0\x80", false},                     // overlong NUL
      {"\xE0\x80\xAF", false},                 // overlong "/"
      {"\xED\xA0\x80", false},                 // surrogate U+D800
      {"\xF4\x90\x80\x80", false},             // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"a\x80z", false},    // lone continuation byte
      {"\xE4\xB8", false},  // truncated at the end
      {"\xFF", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    EXPECT_EQ(utf8_error(c.bytes).has_value(), !c.valid) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8Validation, ErrorTextSaysWhere) {
  // The offset is the byte index where the bad sequence starts.
  EXPECT_EQ(utf8_error("ab\xFF"), "invalid UTF-8 sequence of 1 byte at offset 2");
  // E4 opens a three-byte sequence at offset 1 and B8 fits it, but "z" does not, so the bad
  // sequence is two bytes long.
  EXPECT_EQ(utf8_error("a\xE4\xB8z"), "invalid UTF-8 sequence of 2 bytes at offset 1");
  // The same two bytes at the very end are reported as incomplete, not invalid.
  EXPECT_EQ(utf8_error("ab\xE4\xB8"), "incomplete UTF-8 sequence at offset 2");
}

// Each maximal subpart becomes one U+FFFD: the longest start of a valid sequence, or else a single
// byte.
TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string r = kFffd;
  const Case cases[] = {
      {"valid \xE4\xB8\xAD", "valid \xE4\xB8\xAD"},
      // The example of the Unicode standard (U+FFFD substitution of maximal subparts).
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + r + r + r + "b" + r + "c" + r + r + "d"},
      {"\xED\xA0\x80", r + r + r},  // a surrogate is three subparts
      {"\xE0\x80", r + r},
      {"x\xE4\xB8", "x" + r},  // truncated sequence: one
      {"\xF0\x9F\x8E", r},
      {"\xC3", r},
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf8_lossy(c.in), c.out) << testing::PrintToString(c.in);
}

// Full case mapping can change the length (ß to SS, the ligature to FI) and picks final sigma at
// the end of a word; the results do not depend on the locale.
TEST(CaseMapping, UsesFullMappingIndependentOfLocale) {
  struct Case {
    std::string in;
    std::string upper;
    std::string lower;
  };
  const Case cases[] = {
      {"mp4", "MP4", "mp4"},
      {"MkV", "MKV", "mkv"},
      {"stra\xC3\x9F"
       "e",
       "STRASSE",
       "stra\xC3\x9F"
       "e"},                                                    // ß
      {"\xEF\xAC\x81", "FI", "\xEF\xAC\x81"},                   // ﬁ ligature
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCE\xA3\xCE\x91\xCE\xA3",  // ΣΑΣ: final sigma
       "\xCF\x83\xCE\xB1\xCF\x82"},
      {"i", "I", "i"},  // no Turkish dotless rule
      {"\xE4\xB8\xAD", "\xE4\xB8\xAD", "\xE4\xB8\xAD"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_upper(c.in), c.upper) << c.in;
    EXPECT_EQ(to_lower(c.in), c.lower) << c.in;
  }
  // Invalid bytes come out as U+FFFD when the case is changed.
  EXPECT_EQ(to_upper("a\xFF"), std::string("A") + kFffd);
}

// Trimming removes characters with the Unicode White_Space property, and only at the two ends;
// spaces inside are kept.
TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"  id \t\r\n", "id"},
      {"\xE3\x80\x80id\xC2\xA0", "id"},  // ideographic space, no-break space
      {"\xC2\x85id\xE2\x80\xA8", "id"},  // NEL, line separator
      {"a b", "a b"},
      {"\xE2\x80\x8Bid", "\xE2\x80\x8Bid"},  // zero-width space is not White_Space
      {" \n ", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(trim_white_space(c.in), c.out) << testing::PrintToString(c.in);
}

// Each run of White_Space separates two pieces; input that is blank or empty yields no pieces at
// all.
TEST(SplitWhiteSpace, PiecesBetweenRunsOfUnicodeWhiteSpace) {
  struct Case {
    std::string in;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"-rw-r--r--  1 user\tgroup", {"-rw-r--r--", "1", "user", "group"}},
      {"  lead and trail \r\n", {"lead", "and", "trail"}},
      {"\xE4\xB8\xAD\xE3\x80\x80\xE6\x96\x87\xC2\xA0x", {"\xE4\xB8\xAD", "\xE6\x96\x87", "x"}},
      {"a\xE2\x80\x8B b", {"a\xE2\x80\x8B", "b"}},  // zero-width space is not White_Space
      {"a\xFF b\xC3", {"a\xFF", "b\xC3"}},          // invalid bytes stay in their piece
      {" \n ", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    const auto views = split_white_space(c.in);
    EXPECT_EQ(std::vector<std::string>(views.begin(), views.end()), c.pieces)
        << testing::PrintToString(c.in);
  }
}

// path_utf8 rejects a path whose bytes are not UTF-8, while path_text_lossy replaces the bad byte
// with U+FFFD.
TEST(PathText, StrictAndLossyForms) {
  const std::filesystem::path good = "/videos/\xE4\xB8\xAD.mp4";
  const std::filesystem::path bad = "/videos/a\xFFz.mp4";
  EXPECT_EQ(path_utf8(good), good.native());
  EXPECT_EQ(path_utf8(bad), std::nullopt);
  EXPECT_EQ(path_text_lossy(good), good.native());
  EXPECT_EQ(path_text_lossy(bad), std::string("/videos/a") + kFffd + "z.mp4");
}

}  // namespace
