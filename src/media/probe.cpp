// SPDX-License-Identifier: MIT
#include "media/probe.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/console.hpp"
#include "media/path_terms.hpp"
#include "platform/fs.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

namespace rk {
namespace {

__extension__ typedef unsigned __int128 U128;  // wide enough for 53 + 30 bits

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_word[i]) return false;
  }
  return true;
}

// Only a JSON string counts; its text must be a decimal float giving a usable duration.
std::optional<Duration> duration_from_json(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto seconds = parse_decimal_float(value.get_ref<const std::string&>());
  if (!seconds) return std::nullopt;
  return duration_from_seconds(*seconds);
}

const nlohmann::json* member(const nlohmann::json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

const std::string* string_member(const nlohmann::json& value, const char* key) {
  const auto* found = member(value, key);
  return found && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

// A JSON number written with digits only and fitting in 64 bits is exactly what the reader keeps
// as an unsigned integer (a minus sign, fraction or exponent gives another kind).
std::optional<std::uint32_t> dimension(const nlohmann::json& stream, const char* key) {
  const auto* found = member(stream, key);
  if (!found || !found->is_number_unsigned()) return std::nullopt;
  return static_cast<std::uint32_t>(found->get<std::uint64_t>());
}

std::optional<double> frame_rate_from(const std::string& text) {
  const auto slash = text.find('/');
  if (slash == std::string::npos || text.find('/', slash + 1) != std::string::npos) {
    return std::nullopt;
  }
  const auto num = parse_decimal_float(std::string_view(text).substr(0, slash));
  const auto den = parse_decimal_float(std::string_view(text).substr(slash + 1));
  if (!num || !den || *den == 0.0) return std::nullopt;
  return *num / *den;
}

void read_stream(const nlohmann::json& stream, ProbeResult& result) {
  const auto* type = string_member(stream, "codec_type");
  if (!type || (*type != "video" && *type != "audio")) return;
  if (*type == "video") {
    if (const auto* codec = string_member(stream, "codec_name")) result.codec = *codec;
    const auto width = dimension(stream, "width");
    const auto height = dimension(stream, "height");
    if (width && height) {
      result.width = width;
      result.height = height;
    }
    if (const auto* rate = string_member(stream, "r_frame_rate")) {
      if (const auto fps = frame_rate_from(*rate)) result.frame_rate = fps;
    }
  } else {
    if (const auto* codec = string_member(stream, "codec_name")) result.audio_codec = *codec;
  }
  if (!result.duration) {
    if (const auto* duration = member(stream, "duration")) {
      result.duration = duration_from_json(*duration);
    }
  }
}

// One JSON value with only JSON white space around it; of repeated keys the last one counts.
std::expected<nlohmann::json, std::string> parse_report(const std::string& text) {
  // The reader would skip a byte order mark, which is not JSON white space.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return std::unexpected(std::string("unexpected byte order mark at line 1, column 1"));
  }
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    std::string_view what = e.what();
    // Drop the reader's own "[json.exception.parse_error.101] " tag.
    if (what.starts_with('[')) {
      if (const auto close = what.find("] "); close != std::string_view::npos) {
        what.remove_prefix(close + 2);
      }
    }
    return std::unexpected(std::string(what));
  }
}

}  // namespace

std::optional<double> parse_decimal_float(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (equals_ignoring_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // Checks the grammar and estimates the decimal exponent of the first significant digit, which
  // tells an overflow from an underflow when the value is out of range.
  std::size_t i = 0;
  std::size_t int_digits = 0, frac_digits = 0;
  long long magnitude = 0;  // position of the first significant digit relative to the point
  bool significant = false;
  while (i < body.size() && is_digit(body[i])) {
    if (body[i] != '0' && !significant) significant = true;
    if (significant) ++magnitude;
    ++int_digits;
    ++i;
  }
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_digit(body[i])) {
      if (body[i] != '0' && !significant) significant = true;
      if (!significant) --magnitude;
      ++frac_digits;
      ++i;
    }
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  long long exponent = 0;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) {
      exp_negative = body[i] == '-';
      ++i;
    }
    const std::size_t exp_start = i;
    while (i < body.size() && is_digit(body[i])) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (body[i] - '0');
      ++i;
    }
    if (i == exp_start) return std::nullopt;
    if (exp_negative) exponent = -exponent;
  }
  if (i != body.size()) return std::nullopt;

  double value = 0.0;
  const auto [end, ec] =
      std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    value = significant && magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::optional<Duration> duration_from_seconds(double seconds) {
  constexpr double kTwoTo64 = 18446744073709551616.0;
  if (!std::isfinite(seconds) || seconds < 0.0 || seconds >= kTwoTo64) return std::nullopt;
  const double whole = std::floor(seconds);
  const double fraction = seconds - whole;  // exact: both lie on the grid of `seconds`
  Duration d{static_cast<std::uint64_t>(whole), 0};
  if (fraction == 0.0) return d;
  // fraction = mantissa / 2^shift exactly; nanos = mantissa * 10^9 / 2^shift, rounded half to
  // even. mantissa * 10^9 stays below 2^83.
  int exp2 = 0;
  const double mant = std::frexp(fraction, &exp2);  // fraction = mant * 2^exp2, mant in [0.5, 1)
  const auto mantissa = static_cast<U128>(std::ldexp(mant, 53));
  const int shift = 53 - exp2;
  if (shift > 84) return d;  // below a quarter nanosecond
  const U128 scaled = mantissa * 1'000'000'000u;
  U128 nanos = scaled >> shift;
  const U128 rest = scaled - (nanos << shift);
  const U128 half = static_cast<U128>(1) << (shift - 1);
  if (rest > half || (rest == half && (nanos & 1) != 0)) ++nanos;
  if (nanos >= 1'000'000'000u) {
    d.secs += 1;
    nanos -= 1'000'000'000u;
  }
  d.nanos = static_cast<std::uint32_t>(nanos);
  return d;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

ProbeResult read_probe_report(const nlohmann::json& report, const std::filesystem::path& path) {
  ProbeResult result;
  if (const auto ext = extension(path)) result.container_format = platform::to_upper(*ext);
  if (const auto* format = member(report, "format")) {
    if (const auto* duration = member(*format, "duration")) {
      result.duration = duration_from_json(*duration);
    }
    if (const auto* bit_rate = string_member(*format, "bit_rate")) {
      result.bit_rate = parse_u32(*bit_rate);
    }
  }
  if (const auto* streams = member(report, "streams"); streams && streams->is_array()) {
    for (const auto& stream : *streams) read_stream(stream, result);
  }
  return result;
}

std::optional<ProbeResult> run_ffprobe(const std::filesystem::path& path) {
  // ffprobe takes its input for a URL and a leading "-" for an option: a relative name such as
  // "http://host/x.mp4", "concat:a|b", "subfile:..." or "-report" would be fetched, joined, cut
  // or obeyed. It gets the file's absolute path behind the file protocol, with every other
  // protocol refused, so that neither the name nor what the file holds (a playlist) reaches
  // beyond local files. The path goes as its own bytes: a lossy text of a name that is not
  // UTF-8 names no file.
  const auto absolute = platform::absolute_path(path);
  if (!absolute) {
    print_line("执行 ffprobe 命令失败: " + absolute.error().text);
    return std::nullopt;
  }
  const std::vector<std::string> args{"-v",
                                      "quiet",
                                      "-print_format",
                                      "json",
                                      "-show_format",
                                      "-show_streams",
                                      "-protocol_whitelist",
                                      "file",
                                      "file:" + absolute->native()};
  auto run = platform::run_captured("ffprobe", args);
  if (!run) {
    // A child that was started and then killed or lost ran and failed; only a start failure is
    // reported as one.
    const bool started = run.error().kind != platform::RunFailure::NotStarted;
    print_line((started ? "ffprobe 命令执行失败: " : "执行 ffprobe 命令失败: ") +
               run.error().error.text);
    return std::nullopt;
  }
  if (run->exit_code != 0) {
    std::string err = platform::to_utf8_lossy(run->err);
    if (run->signal != 0 && err.empty())
      err = "terminated by signal " + std::to_string(run->signal);
    print_line("ffprobe 命令执行失败: " + err);
    return std::nullopt;
  }
  if (const auto bad = platform::utf8_error(run->out)) {
    print_line("解析 ffprobe 输出失败: " + *bad);
    return std::nullopt;
  }
  auto report = parse_report(run->out);
  if (!report) {
    print_line("解析 JSON 失败: " + report.error());
    return std::nullopt;
  }
  return read_probe_report(*report, path);
}

Result<VideoInfo> probe_video(std::filesystem::path path) {
  auto meta = platform::metadata(path);
  if (!meta) return std::unexpected(meta.error());
  VideoInfo video;
  const auto name = file_name(path);
  video.name = name && platform::is_valid_utf8(*name) ? *name : "Unknown";
  video.size = meta->size;
  video.created_time = meta->created;
  video.modified_time = meta->modified;
  if (!meta->is_regular && !meta->is_dir) {
    // A FIFO, device or socket named like a video: ffprobe would wait in open() for a writer
    // that never comes, or read a device without end, while a scan holds both registries. It is
    // described as a video that ffprobe could not be run for, and no child is started. What the
    // type check cannot see (a playlist whose segment is a FIFO, a file swapped for a FIFO after
    // the check) blocks ffprobe until the run bound of 60 s ends it.
    print_line("执行 ffprobe 命令失败: " + platform::not_a_regular_file_text(meta->mode));
  } else if (auto probe = run_ffprobe(path)) {
    video.duration = probe->duration;
    video.bit_rate = probe->bit_rate;
    video.codec = std::move(probe->codec);
    video.audio_codec = std::move(probe->audio_codec);
    video.frame_rate = probe->frame_rate;
    video.container_format = std::move(probe->container_format);
    if (probe->width && probe->height) video.resolution = std::pair{*probe->width, *probe->height};
  }
  video.path = std::move(path);
  return video;
}

}  // namespace rk
