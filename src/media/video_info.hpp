// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/app_error.hpp"
#include "core/json.hpp"
#include "platform/fs.hpp"

namespace rk {

// A length of time: whole seconds and the rest in nanoseconds (0 to 999999999).
struct Duration {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;

  auto operator<=>(const Duration&) const = default;
};

// A point in time relative to 1970-01-01 00:00:00 UTC (seconds may be negative before it).
using Timestamp = platform::FileTime;

struct VideoInfo {
  std::filesystem::path path;
  std::string name;
  std::uint64_t size = 0;
  std::optional<Duration> duration;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> resolution;  // width, height
  std::optional<std::string> codec;
  std::optional<std::string> audio_codec;
  std::optional<Timestamp> created_time;
  std::optional<Timestamp> modified_time;
  std::string container_format;
  std::optional<double> frame_rate;
  std::optional<std::uint32_t> bit_rate;

  bool operator==(const VideoInfo&) const = default;
};

inline constexpr const char* kInvalidPathText = "path contains invalid UTF-8 characters";

// {"secs", "nanos"}.
Json to_json(const Duration& duration);

// {"secs_since_epoch", "nanos_since_epoch"}; a time before 1970 is written as null, so one odd
// file time never makes a whole reply fail.
Json to_json(const Timestamp& time);
Json to_json(const std::optional<Timestamp>& time);

// A path as a JSON string; fails with kInvalidPathText when its text is not valid UTF-8.
Result<Json> path_to_json(const std::filesystem::path& path);

// The twelve keys in field order. Fails only when `path` is not valid UTF-8.
Result<Json> to_json(const VideoInfo& video);

// A deep copy of every record, in the same order.
std::vector<VideoInfo> clone_video_list(const std::vector<VideoInfo>& videos);

}  // namespace rk
