// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The file name, extension and stem of a path. Results are the raw bytes of the path's text
// (possibly not valid UTF-8); callers decide whether they need valid text.
namespace rk {

// The last component when it is a normal name. Trailing "/" and "." components are skipped
// ("a/b/" and "a/b/." give "b"); a path that ends in "..", is only a root, is "." or is empty has
// none.
std::optional<std::string> file_name(const std::filesystem::path& path);

// The part of the file name after its last "."; none for a name without a "." or whose only "."
// is its first character (".hidden"); "" for a name that ends in "." ("clip.").
std::optional<std::string> extension(const std::filesystem::path& path);

// The file name without its final "." and extension; the whole name when it has no extension.
std::optional<std::string> stem(const std::filesystem::path& path);

}  // namespace rk
