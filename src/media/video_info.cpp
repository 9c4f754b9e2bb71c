// SPDX-License-Identifier: MIT
#include "media/video_info.hpp"

#include <cmath>

#include "platform/text.hpp"

namespace rk {
namespace {

// Turns an engaged optional into JSON through `write` and an empty one into JSON null, so each
// optional field still gets its key, holding null.
template <class T, class F>
Json optional_json(const std::optional<T>& value, F&& write) {
  return value ? Json(write(*value)) : Json(nullptr);
}

}  // namespace

Json to_json(const Duration& duration) {
  Json out = Json::object();
  out["secs"] = duration.secs;
  out["nanos"] = duration.nanos;
  return out;
}

Json to_json(const Timestamp& time) {
  // The seconds are written unsigned, so a negative count is turned into null first; without this,
  // secs = -1 would become 18446744073709551615.
  if (time.secs < 0) return nullptr;
  Json out = Json::object();
  out["secs_since_epoch"] = static_cast<std::uint64_t>(time.secs);
  out["nanos_since_epoch"] = time.nanos;
  return out;
}

// An absent time and a time before 1970 both come out as null.
Json to_json(const std::optional<Timestamp>& time) { return time ? to_json(*time) : Json(nullptr); }

Result<Json> path_to_json(const std::filesystem::path& path) {
  auto text = platform::path_utf8(path);
  if (!text) return std::unexpected(AppError::message(kInvalidPathText));
  return Json(std::move(*text));
}

Result<Json> to_json(const VideoInfo& video) {
  // The path is converted before any key is set, so a path that is not valid UTF-8 returns its
  // error and no partly filled object.
  auto path = path_to_json(video.path);
  if (!path) return std::unexpected(path.error());
  Json out = Json::object();
  out["path"] = std::move(*path);
  out["name"] = video.name;
  out["size"] = video.size;
  out["duration"] = optional_json(video.duration, [](const Duration& d) { return to_json(d); });
  // The pair becomes a two-element array: width first, then height.
  out["resolution"] = optional_json(video.resolution, [](const auto& r) {
    return Json::array({r.first, r.second});
  });
  out["codec"] = optional_json(video.codec, [](const std::string& s) { return s; });
  out["audio_codec"] = optional_json(video.audio_codec, [](const std::string& s) { return s; });
  out["created_time"] = to_json(video.created_time);
  out["modified_time"] = to_json(video.modified_time);
  out["container_format"] = video.container_format;
  // JSON has no form for infinities or NaN.
  if (video.frame_rate && std::isfinite(*video.frame_rate)) {
    out["frame_rate"] = *video.frame_rate;
  } else {
    out["frame_rate"] = nullptr;
  }
  out["bit_rate"] = optional_json(video.bit_rate, [](std::uint32_t b) { return b; });
  return out;
}

// Builds a new vector by copying each record from the range, keeping the input's order.
std::vector<VideoInfo> clone_video_list(const std::vector<VideoInfo>& videos) {
  return std::vector<VideoInfo>(videos.begin(), videos.end());
}

}  // namespace rk
