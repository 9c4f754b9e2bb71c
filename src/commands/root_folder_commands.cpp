// SPDX-License-Identifier: MIT
#include "commands/root_folder_commands.hpp"

#include "commands/debug_text.hpp"
#include "core/console.hpp"
#include "library/volume_key.hpp"
#include "platform/fs.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"
#include "platform/uuid.hpp"

namespace rk {

namespace {

// The texts ending in ": " are prefixes that get the underlying error text appended; the others
// are replied as they stand.
constexpr const char* kNoWorkingDir = "无法获取当前目录: ";
constexpr const char* kPathMissing = "路径不存在";
constexpr const char* kNotADirectory = "路径不是目录";
constexpr const char* kVolumeKeyFailed = "无法获取卷标识: ";
constexpr const char* kRootMissing = "根文件夹不存在";
constexpr const char* kInvalidPathChars = "路径包含无效字符";

}  // namespace

// Only a leading "/" counts as absolute, so "~/x" or "C:\x" is joined onto the working directory.
// For example, "media" with working directory /home/u gives /home/u/media.
std::expected<std::filesystem::path, std::string> resolve_root_path(std::string_view text) {
  std::filesystem::path path;
  if (!text.empty() && text.front() == '/') {
    path = std::filesystem::path(std::string(text));
  } else {
    auto cwd = platform::current_dir();
    if (!cwd) {
      return std::unexpected(kNoWorkingDir + cwd.error().text);
    }
    path = platform::join_onto(*cwd, text);
  }
  // A NUL would cut the text short at the system call and check another path than the one named.
  if (platform::has_nul(text) || !platform::metadata(path)) {
    return std::unexpected(std::string(kPathMissing));
  }
  // The second lookup only tells an existing non-directory apart from a directory.
  auto again = platform::metadata(path);
  if (!again || !again->is_dir) {
    return std::unexpected(std::string(kNotADirectory));
  }
  return path;
}

// For example, "C:\Videos\" gives "C:/Videos" and "/mnt/a//" gives "/mnt/a"; "/" alone becomes the
// empty text.
std::string normalize_root_path(const std::filesystem::path& path) {
  std::string text = platform::path_text_lossy(path);
  for (char& c : text) {
    if (c == '\\') {
      c = '/';
    }
  }
  while (!text.empty() && text.back() == '/') {
    text.pop_back();
  }
  return text;
}

// The same volume key and normalised path give the same id on every run. For example, key K and
// path /m name "K::/m".
std::string deterministic_root_id(std::string_view volume_key, std::string_view normalized_path) {
  std::string name(volume_key);
  name += "::";
  name += normalized_path;
  return platform::uuid_v5(platform::kUuidNamespaceUrl, name);
}

std::string debug_form(const std::optional<std::string>& name) {
  return name ? "Some(" + debug_quoted(*name) + ")" : "None";
}

// The path is resolved and checked on disk before the registry lock is taken, so those system
// calls never hold other commands back.
CommandResult<std::string> add_root_folder(AppState& state, std::string path,
                                           std::optional<std::string> name) {
  // Printed before any check, so a failed call is logged too.
  print_line("添加根文件夹: " + path + " (名称: " + debug_form(name) + ")");
  auto resolved = resolve_root_path(path);
  if (!resolved) {
    return std::unexpected(resolved.error());
  }
  auto folders = lock_folder_manager(state);
  if (!folders) {
    return std::unexpected(folders.error());
  }
  return (*folders)->add_root(std::move(*resolved), std::move(name));
}

// Unlike add_root_folder, this command prints no line.
CommandResult<std::string> add_root_folder_deterministic(AppState& state, std::string path,
                                                         std::optional<std::string> name) {
  auto resolved = resolve_root_path(path);
  if (!resolved) {
    return std::unexpected(resolved.error());
  }
  const std::filesystem::path& folder = *resolved;
  std::string id;
  std::string key;
  {
    // The volume key is computed while the lock is held, and the id is derived from it and the
    // normalised path before the lock is released.
    auto folders = lock_folder_manager(state);
    if (!folders) {
      return std::unexpected(folders.error());
    }
    auto made = volume_key(folder);
    if (!made) {
      return std::unexpected(kVolumeKeyFailed + made.error().text);
    }
    // The key is moved out of the locked block because remove_volume_leftovers needs it after the
    // lock is gone.
    key = std::move(*made);
    id = (*folders)->add_root_with_id(deterministic_root_id(key, normalize_root_path(folder)),
                                      folder, std::move(name));
  }
  // Outside the registry's lock, as in get_volume_key.
  remove_volume_leftovers(folder, key);
  return id;
}

CommandResult<bool> remove_root_folder(AppState& state, std::string id) {
  print_line("移除根文件夹: " + id);
  auto folders = lock_folder_manager(state);
  if (!folders) {
    return std::unexpected(folders.error());
  }
  // The reply is whatever remove_root returns.
  return (*folders)->remove_root(id);
}

CommandResult<std::vector<RootFolder>> get_root_folders(AppState& state) {
  print_line("获取根文件夹列表");
  auto folders = lock_folder_manager(state);
  if (!folders) {
    return std::unexpected(folders.error());
  }
  return (*folders)->list_roots();
}

CommandResult<std::string> get_volume_key(AppState& state, std::string root_id) {
  // The folder is copied out of the registry entry so that it is still usable once the lock is
  // released.
  std::filesystem::path folder;
  Result<std::string> key;
  {
    auto folders = lock_folder_manager(state);
    if (!folders) {
      return std::unexpected(folders.error());
    }
    auto root = (*folders)->find_root(root_id);
    if (!root) {
      return std::unexpected(std::string(kRootMissing));
    }
    folder = root->path;
    // A key error is kept and reported only after the lock is released.
    key = volume_key(folder);
  }
  if (!key) {
    return std::unexpected(key.error().text);
  }
  // Outside the registry's lock: the page asks at every navigation, and the listing of a big
  // folder must not hold the other commands meanwhile.
  remove_volume_leftovers(folder, *key);
  return *key;
}

CommandResult<std::string> to_relative_path(AppState& state, std::string root_id,
                                            std::string absolute_path) {
  auto folders = lock_folder_manager(state);
  if (!folders) {
    return std::unexpected(folders.error());
  }
  auto root = (*folders)->find_root(root_id);
  if (!root) {
    return std::unexpected(std::string(kRootMissing));
  }
  // Relative to the root's stored path; relative_to's failure text is replied unchanged.
  auto relative = relative_to(root->path, std::filesystem::path(absolute_path));
  if (!relative) {
    return std::unexpected(relative.error().text);
  }
  // A result that is not valid UTF-8 is rejected rather than sent in lossy form.
  auto text = platform::path_utf8(*relative);
  if (!text) {
    return std::unexpected(std::string(kInvalidPathChars));
  }
  return *text;
}

// No root is involved and no existence check is made: the text is simply joined onto the working
// directory.
CommandResult<std::string> get_absolute_path(std::string relative_path) {
  auto cwd = platform::current_dir();
  if (!cwd) {
    return std::unexpected(kNoWorkingDir + cwd.error().text);
  }
  auto text = platform::path_utf8(platform::join_onto(*cwd, relative_path));
  if (!text) {
    return std::unexpected(std::string(kInvalidPathChars));
  }
  return *text;
}

}  // namespace rk
