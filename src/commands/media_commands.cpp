// SPDX-License-Identifier: MIT
#include "commands/media_commands.hpp"

#include <utility>

#include "core/console.hpp"
#include "media/cover_manager.hpp"
#include "media/path_terms.hpp"
#include "media/probe.hpp"
#include "platform/base64.hpp"
#include "platform/file_io.hpp"
#include "platform/fs.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"

namespace rk {

// The extension counts only when it is valid UTF-8; any other, or none, leaves "unknown", which
// matches no entry below. For example, "Cover.PNG" lowers to "png" and gives "image/png", while
// "a.gif" falls through to "image/jpeg".
std::string_view image_mime_type(const std::filesystem::path& path) {
  std::string ext = "unknown";
  if (auto raw = extension(path); raw && platform::is_valid_utf8(*raw)) {
    ext = platform::to_lower(*raw);
  }
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"png", "image/png"},
      {"bmp", "image/bmp"},  {"webp", "image/webp"},
  };
  for (const auto& [known, type] : kTypes) {
    if (ext == known) {
      return type;
    }
  }
  return "image/jpeg";
}

// Each failure reaches the page as the error's text alone.
CommandResult<VideoInfo> get_video_info(std::string video_path) {
  print_line("获取视频信息: " + video_path);
  // A NUL is rejected before any probing, as the same system error the kernel would report for a
  // bad argument.
  if (platform::has_nul(video_path)) {
    // The system call would see a shorter, different path.
    return std::unexpected(AppError::system(EINVAL).text);
  }
  auto info = probe_video(std::filesystem::path(video_path));
  if (!info) {
    return std::unexpected(info.error().text);
  }
  return std::move(*info);
}

// The lookup compares paths only as given, without resolving links, so another spelling of the
// same file misses.
CommandResult<CoverInfo> get_cover_info(AppState& state, std::string cover_path) {
  auto covers = lock_cover_manager(state);
  if (!covers) {
    return std::unexpected(covers.error());
  }
  auto found = (*covers)->covers.find(std::filesystem::path(cover_path));
  if (found == (*covers)->covers.end()) {
    return std::unexpected(std::string("封面不存在"));
  }
  return found->second.clone();
}

CommandResult<std::optional<std::string>> find_cover_for_video(AppState& state,
                                                               std::string video_path) {
  // The lock is taken before the NUL check, so even a rejected path waits for the cover registry.
  auto covers = lock_cover_manager(state);
  if (!covers) {
    return std::unexpected(covers.error());
  }
  // A path with a NUL gives a null reply, not an error, just as a video without a cover does.
  if (platform::has_nul(video_path)) {
    print_line("❌ 未找到封面");
    return std::optional<std::string>{};
  }
  auto cover = find_cover(**covers, std::filesystem::path(video_path));
  if (!cover) {
    print_line("❌ 未找到封面");
    return std::optional<std::string>{};
  }
  // A cover path that is not valid UTF-8 is still returned, in its lossy form.
  return std::optional<std::string>{platform::path_text_lossy(*cover)};
}

// Replies with a data URL: a 3-byte PNG gives "data:image/png;base64," followed by 4 Base64
// characters.
CommandResult<std::string> read_image_as_base64(std::string image_path) {
  const std::filesystem::path path(image_path);
  // A NUL or a failed metadata lookup both report "does not exist" with the path as given; read
  // errors come later with their own prefix.
  if (platform::has_nul(image_path) || !platform::metadata(path)) {
    return std::unexpected("图片文件不存在: " + image_path);
  }
  // Files larger than kMaxImageBytes are left to read_regular_file, whose error text is appended
  // below.
  auto bytes = platform::read_regular_file(path, kMaxImageBytes);
  if (!bytes) {
    return std::unexpected("读取图片文件失败: " + bytes.error().text);
  }
  std::string url = "data:";
  url += image_mime_type(path);
  url += ";base64,";
  url += platform::base64_encode(*bytes);
  return url;
}

// Never rejects: a path that cannot be made canonical, such as a missing one, replies false, and
// so does a directory.
CommandResult<bool> check_file_exists(std::string path) {
  auto canonical = platform::canonical_path(std::filesystem::path(path));
  if (!canonical) {
    print_line("[check_file_exists] 路径规范化失败: " + path + ", 错误: " + canonical.error().text);
    return false;
  }
  auto meta = platform::metadata(*canonical);
  const bool is_file = meta && !meta->is_dir;
  print_line("[check_file_exists] 路径: " + path + " -> 规范化: " +
             platform::path_text_lossy(*canonical) + " -> 是文件: " + (is_file ? "true" : "false"));
  return is_file;
}

}  // namespace rk
