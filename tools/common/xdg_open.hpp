// SPDX-License-Identifier: MIT
// How the stand-ins hand a path to xdg-open.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rk::tools {

// xdg-open takes URLs as well as paths, and reads a leading "-" as an option with no "--" to end
// them. The path it gets is made absolute against the current directory, so that it begins with
// "/" and is neither ("http://host/a" names a folder "http:" below the current one). None when
// the current directory cannot be read.
inline std::optional<std::string> absolute_local_path(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  const std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  if (!cwd) return std::nullopt;
  std::string joined = cwd.get();
  if (joined.empty() || joined.back() != '/') joined += '/';
  return joined + path;
}

// Becomes `xdg-open PATH`, the path as one argument; returns the exit code of a failure to do so,
// after a line on standard error ended by `line_end`.
inline int exec_xdg_open(const std::string& path, const char* line_end) {
  auto target = absolute_local_path(path);
  if (!target) {
    std::fprintf(stderr, "cannot read the current directory: %s%s", std::strerror(errno), line_end);
    return 1;
  }
  std::vector<char*> argv = {const_cast<char*>("xdg-open"), target->data(), nullptr};
  ::execvp(argv[0], argv.data());
  std::fprintf(stderr, "xdg-open: %s%s", std::strerror(errno), line_end);
  return 1;
}

}  // namespace rk::tools
