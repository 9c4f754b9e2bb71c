// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/app_error.hpp"

// The long listing of a directory by `ls -la`, the scanners' way into a directory that could not
// be enumerated directly.
namespace rk {

struct ListingNotStarted {
  AppError error;  // "program not found" or the start error
};
struct ListingFailed {
  int exit_code = -1;  // -1 when it ended by a signal or was killed for running too long
};
struct ListingLines {
  std::vector<std::string> lines;  // standard output without its first (total) line
};
using ListingOutcome = std::variant<ListingNotStarted, ListingFailed, ListingLines>;

// Runs `ls -la DIR` and waits for it (bounded like every captured run). On exit code 0 the
// output is decoded as UTF-8 (invalid sequences become U+FFFD) and split at line feeds, a
// carriage return before a line feed removed, no empty line after a final line feed; the first
// line is dropped and empty lines stay.
ListingOutcome run_ls_listing(const std::filesystem::path& directory);

// Splits decoded output into the listing's lines (the first one dropped).
std::vector<std::string> split_listing_output(std::string_view text);

// The ninth and later white-space-separated columns joined by single spaces; none when the line
// has fewer than nine columns.
std::optional<std::string> listing_entry_name(std::string_view line);

// `directory` joined with a name read from a listing. A listing name is one entry's name, so a
// name that holds a "/" cannot be one (it comes from a file name with a line feed in it that
// continues as a forged line) and gives none rather than a path outside the directory.
std::optional<std::filesystem::path> listing_entry_path(const std::filesystem::path& directory,
                                                        const std::string& name);

// Caps of one parsed listing.
inline constexpr std::size_t kListingMaxLines = 10000;
inline constexpr std::size_t kListingMaxVideos = 1000;
inline constexpr std::size_t kListingMaxDirectories = 1000;

// Walks the lines of one listing: regular files ("-") with a video extension go to `try_video`,
// which returns whether it yielded a video; directories ("d", "." and ".." left out) go to
// `add_directory`. Everything else is ignored. At most kListingMaxLines lines are examined, and
// once kListingMaxVideos videos or kListingMaxDirectories directories have been yielded, further
// ones of that kind are ignored.
void parse_listing(const std::vector<std::string>& lines,
                   const std::function<bool(const std::string& name)>& try_video,
                   const std::function<void(const std::string& name)>& add_directory);

// The lower-cased extension of a listed file name is one of VIDEO_EXTENSIONS. Unlike the path
// terms, the extension is simply what follows the last dot, so ".mp4" counts.
bool is_listed_video_name(std::string_view name);

}  // namespace rk
