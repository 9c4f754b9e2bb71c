// SPDX-License-Identifier: MIT
#include "library/listing.hpp"

#include <algorithm>

#include "media/media_types.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

namespace rk {

namespace {

// The directory as an argument of ls: its own bytes (a lossy text could name another
// directory), made absolute like every path a child gets, so that it is never something ls could
// take for an option. Without a current directory to resolve it against, a relative name still
// cannot begin with "-".
std::string ls_directory_argument(const std::filesystem::path& directory) {
  if (auto absolute = platform::absolute_path(directory)) return absolute->native();
  std::string text = directory.native();
  if (!text.empty() && text.front() == '-') text.insert(0, "./");
  return text;
}

}  // namespace

std::vector<std::string> split_listing_output(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool has_feed = end != std::string_view::npos;
    if (!has_feed) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (has_feed && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = has_feed ? end + 1 : end;
  }
  if (!lines.empty()) lines.erase(lines.begin());
  return lines;
}

ListingOutcome run_ls_listing(const std::filesystem::path& directory) {
  auto run = platform::run_captured("ls", {"-la", ls_directory_argument(directory)});
  if (!run) {
    // An ls that was killed or lost ran and failed, like one that exits non-zero.
    if (run.error().kind != platform::RunFailure::NotStarted) return ListingFailed{-1};
    return ListingNotStarted{std::move(run.error().error)};
  }
  if (run->exit_code != 0) return ListingFailed{run->exit_code};
  return ListingLines{split_listing_output(platform::to_utf8_lossy(run->out))};
}

std::optional<std::string> listing_entry_name(std::string_view line) {
  const auto columns = platform::split_white_space(line);
  if (columns.size() < 9) return std::nullopt;
  std::string name;
  for (std::size_t i = 8; i < columns.size(); ++i) {
    if (i > 8) name += ' ';
    name += columns[i];
  }
  return name;
}

std::optional<std::filesystem::path> listing_entry_path(const std::filesystem::path& directory,
                                                        const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  return directory / name;
}

bool is_listed_video_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string lowered = platform::to_lower(name.substr(dot + 1));
  return std::ranges::find(VIDEO_EXTENSIONS, std::string_view(lowered)) != VIDEO_EXTENSIONS.end();
}

void parse_listing(const std::vector<std::string>& lines,
                   const std::function<bool(const std::string& name)>& try_video,
                   const std::function<void(const std::string& name)>& add_directory) {
  std::size_t videos = 0;
  std::size_t directories = 0;
  const std::size_t examined = std::min(lines.size(), kListingMaxLines);
  for (std::size_t i = 0; i < examined; ++i) {
    const std::string& line = lines[i];
    if (line.empty()) continue;
    if (line.front() == '-') {
      const auto name = listing_entry_name(line);
      if (!name || !is_listed_video_name(*name) || videos >= kListingMaxVideos) continue;
      if (try_video(*name)) ++videos;
    } else if (line.front() == 'd') {
      const auto name = listing_entry_name(line);
      if (!name || *name == "." || *name == ".." || directories >= kListingMaxDirectories) {
        continue;
      }
      add_directory(*name);
      ++directories;
    }
  }
}

}  // namespace rk
