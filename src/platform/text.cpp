// SPDX-License-Identifier: MIT
#include "platform/text.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>

#include <cstdint>

namespace rk::platform {
namespace {

// One step of a strict UTF-8 decoder. On success `length` is the sequence length and `ok` is
// true; otherwise `length` is the length of the maximal invalid subpart starting at `i` (at
// least 1), which is what one U+FFFD replaces.
struct Step {
  bool ok;
  std::size_t length;
  char32_t code_point;
  bool truncated = false;  // the input ended inside a sequence that was valid so far
};

// Trace of E0 80 41: 0xE0 narrows the first continuation range to A0..BF, so 0x80 fails with
// length 1; only E0 is replaced, then 80 fails alone, then 41 decodes.
Step decode_at(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {true, 1, b0};
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return {false, 1, 0};
  }
  std::size_t len = 1;
  for (std::size_t k = 0; k < need; ++k) {
    // Input ending mid-sequence returns the bytes seen so far as the invalid subpart, flagged
    // truncated so that utf8_error can report it as incomplete.
    if (i + len >= s.size()) return {false, len, 0, true};
    const auto b = static_cast<unsigned char>(s[i + len]);
    // Only the first continuation byte uses the narrowed range: F4 90 fails at 90 because F4
    // allows only 80..8F there.
    const unsigned char min = k == 0 ? lo : 0x80;
    const unsigned char max = k == 0 ? hi : 0xBF;
    if (b < min || b > max) return {false, len, 0};
    cp = (cp << 6) | (b & 0x3F);
    ++len;
  }
  return {true, len, cp};
}

// Decodes the code point that ends at `end` (exclusive); nullopt when the bytes before `end` do
// not end in a valid sequence.
std::optional<std::pair<char32_t, std::size_t>> decode_before(std::string_view s, std::size_t end) {
  std::size_t start = end;
  // Walks back at most four bytes, stopping at the first byte that is not 10xxxxxx; that byte is
  // taken as the start of the sequence.
  for (std::size_t back = 0; back < 4 && start > 0; ++back) {
    --start;
    if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) break;
  }
  if (start == end) return std::nullopt;
  const Step step = decode_at(s, start);
  // The sequence must end exactly at end: for C3 A9 it starts at end-2 with length 2, but a stray
  // A9 after an ASCII byte decodes from that ASCII byte with length 1 and is refused.
  if (!step.ok || start + step.length != end) return std::nullopt;
  return std::pair{step.code_point, step.length};
}

template <class Map>
std::string map_case(std::string_view utf8, Map map) {
  // Invalid bytes become U+FFFD before mapping, so even the unmapped fallback returned on failure
  // is valid UTF-8.
  const std::string valid = to_utf8_lossy(utf8);
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(valid.size()));
  UErrorCode status = U_ZERO_ERROR;
  // "" is ICU's root locale: the mapping does not change with the user's language.
  map("", 0, icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())), sink, nullptr,
      status);
  if (U_FAILURE(status)) return valid;
  return out;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) { return !utf8_error(bytes).has_value(); }

std::optional<std::string> utf8_error(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Step step = decode_at(bytes, i);
    if (!step.ok) {
      // Truncation is only reported for a sequence cut off by the end of the input.
      if (step.truncated) {
        return "incomplete UTF-8 sequence at offset " + std::to_string(i);
      }
      return "invalid UTF-8 sequence of " + std::to_string(step.length) +
             (step.length == 1 ? " byte" : " bytes") + " at offset " + std::to_string(i);
    }
    i += step.length;
  }
  return std::nullopt;
}

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Step step = decode_at(bytes, i);
    if (step.ok) {
      out.append(bytes.substr(i, step.length));
    } else {
      // One U+FFFD per maximal invalid subpart: C3 41 yields U+FFFD followed by A, since the
      // decoder stops before 41.
      out.append("\xEF\xBF\xBD");
    }
    // The length is at least 1 in every case, so the loop always advances.
    i += step.length;
  }
  return out;
}

std::string to_upper(std::string_view utf8) {
  return map_case(utf8, [](auto&&... a) { icu::CaseMap::utf8ToUpper(a...); });
}

std::string to_lower(std::string_view utf8) {
  return map_case(utf8, [](auto&&... a) { icu::CaseMap::utf8ToLower(a...); });
}

std::string_view trim_white_space(std::string_view utf8) {
  std::size_t begin = 0;
  while (begin < utf8.size()) {
    const Step step = decode_at(utf8, begin);
    // An invalid sequence also stops trimming, so invalid bytes and what follows them are kept.
    if (!step.ok || !u_isUWhiteSpace(static_cast<UChar32>(step.code_point))) break;
    begin += step.length;
  }
  std::size_t end = utf8.size();
  while (end > begin) {
    const auto last = decode_before(utf8, end);
    // A tail that is not a valid sequence ends the backward trim just as non-white space does.
    if (!last || !u_isUWhiteSpace(static_cast<UChar32>(last->first))) break;
    end -= last->second;
  }
  return utf8.substr(begin, end - begin);
}

std::vector<std::string_view> split_white_space(std::string_view utf8) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  bool in_piece = false;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const Step step = decode_at(utf8, i);
    // Invalid bytes count as non-space, so they stay inside a piece rather than splitting it.
    const bool space = step.ok && u_isUWhiteSpace(static_cast<UChar32>(step.code_point));
    if (space && in_piece) {
      pieces.push_back(utf8.substr(start, i - start));
      in_piece = false;
    } else if (!space && !in_piece) {
      start = i;
      in_piece = true;
    }
    i += step.length;
  }
  // A piece that runs to the end of the input has no space after it and is added here.
  if (in_piece) pieces.push_back(utf8.substr(start));
  return pieces;
}

std::string path_text_lossy(const std::filesystem::path& path) {
  return to_utf8_lossy(path.native());
}

// Returns the native bytes unchanged only when they are valid UTF-8; unlike path_text_lossy it
// never substitutes U+FFFD.
std::optional<std::string> path_utf8(const std::filesystem::path& path) {
  if (!is_valid_utf8(path.native())) return std::nullopt;
  return path.native();
}

}  // namespace rk::platform
