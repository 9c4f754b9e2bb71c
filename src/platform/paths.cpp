// SPDX-License-Identifier: MIT
#include "platform/paths.hpp"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

namespace rk::platform {

Result<std::filesystem::path> current_dir() {
  // getcwd(NULL, 0) allocates a buffer of the right size, so long paths are not cut.
  std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  // getcwd returns null with errno set, e.g. when the working directory has been removed.
  if (!cwd) {
    return std::unexpected(AppError::system(errno));
  }
  return std::filesystem::path(cwd.get());
}

std::filesystem::path join_onto(const std::filesystem::path& base, std::string_view text) {
  // An absolute text ignores `base` entirely: base "/a", text "/b" gives "/b".
  if (!text.empty() && text.front() == '/') {
    return std::filesystem::path(std::string(text));
  }
  std::string joined = base.native();
  // Base "/a" or "/a/" with text "b" both give "/a/b"; an empty base gives "/b".
  if (joined.empty() || joined.back() != '/') {
    joined += '/';
  }
  joined += text;
  return std::filesystem::path(std::move(joined));
}

Result<std::filesystem::path> absolute_path(const std::filesystem::path& path) {
  if (path.is_absolute()) {
    return path;
  }
  auto cwd = current_dir();
  if (!cwd) {
    return std::unexpected(cwd.error());
  }
  return join_onto(*cwd, path.native());
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

Result<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  // realpath takes a C string, which would end at an embedded NUL; such a path is refused with
  // EINVAL instead.
  if (has_nul(path.native())) {
    return std::unexpected(AppError::system(EINVAL));
  }
  // With a null buffer realpath allocates the result, which the unique_ptr frees with std::free.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) {
    return std::unexpected(AppError::system(errno));
  }
  return std::filesystem::path(resolved.get());
}

}  // namespace rk::platform
