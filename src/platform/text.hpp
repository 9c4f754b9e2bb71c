// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rk::platform {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// nullopt when `bytes` is valid UTF-8; otherwise a text that says where it stops being valid,
// e.g. "invalid UTF-8 sequence of 1 byte at offset 3".
std::optional<std::string> utf8_error(std::string_view bytes);

// Valid UTF-8 unchanged; each maximal invalid subpart replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

// Full Unicode case mapping, not tied to any locale ("straße" upper-cases to "STRASSE").
// Invalid input is converted lossily first.
std::string to_upper(std::string_view utf8);
std::string to_lower(std::string_view utf8);

// Removes leading and trailing characters with the Unicode White_Space property. The input must
// be valid UTF-8; an invalid sequence at either end stops the trimming there.
std::string_view trim_white_space(std::string_view utf8);

// The pieces of `utf8` between runs of characters with the Unicode White_Space property, in
// order; none for a text of white space only. Bytes that are not valid UTF-8 belong to a piece.
std::vector<std::string_view> split_white_space(std::string_view utf8);

// A path's text with every invalid part replaced by U+FFFD.
std::string path_text_lossy(const std::filesystem::path& path);

// A path's text when it is valid UTF-8, else nullopt.
std::optional<std::string> path_utf8(const std::filesystem::path& path);

}  // namespace rk::platform
