// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.hpp"
#include "core/json.hpp"
#include "media/video_info.hpp"

namespace rk {

// What one successful ffprobe run reported.
struct ProbeResult {
  std::optional<Duration> duration;
  std::optional<std::uint32_t> bit_rate;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::string> codec;
  std::optional<std::string> audio_codec;
  std::optional<double> frame_rate;
  std::string container_format;

  bool operator==(const ProbeResult&) const = default;
};

// Describes one file: its metadata (following links) and what ffprobe reports. Fails only when
// the metadata cannot be read, with the system error text. A file that is neither a regular
// file nor a directory is never handed to ffprobe: it gets empty probe fields at once, with the
// line of a probe that could not run ("not a regular file (named pipe)"). The check looks at the
// file's type once, before ffprobe starts: a file that blocks ffprobe after it (a playlist whose
// segment is a FIFO, a file swapped for a FIFO after the check) is ended by the run bound of
// 60 s. Safe to call from many threads.
Result<VideoInfo> probe_video(std::filesystem::path path);

// Runs ffprobe on the path and reads its report. Each failure prints one diagnostic line to
// standard output and gives no result.
std::optional<ProbeResult> run_ffprobe(const std::filesystem::path& path);

// Reads a parsed ffprobe report; `path` supplies the container format (its upper-cased
// extension).
ProbeResult read_probe_report(const nlohmann::json& report, const std::filesystem::path& path);

// The decimal-float grammar: optional sign, digits with an optional fraction (".5" and "5."
// count), optional exponent; or inf, infinity, nan in any letter case. No hexadecimal, no
// surrounding spaces. Out-of-range values become infinity or zero, as IEEE rounding gives them.
std::optional<double> parse_decimal_float(std::string_view text);

// A number of seconds as a Duration, from the exact binary value, rounded to the nearest
// nanosecond with ties to even. nullopt for negative, non-finite and >= 2^64 values.
std::optional<Duration> duration_from_seconds(double seconds);

// Decimal digits with an optional leading "+", value 0 to 4294967295.
std::optional<std::uint32_t> parse_u32(std::string_view text);

}  // namespace rk
