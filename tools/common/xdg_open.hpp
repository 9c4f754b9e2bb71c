// SPDX-License-Identifier: MIT
// How the stand-ins hand a path to xdg-open.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "platform/paths.hpp"
#include "platform/program_search.hpp"

namespace rk::tools {

// The errno behind an error of the core, so that the stand-ins' lines keep the system's text
// alone: "program not found" stands for ENOENT, and a system error carries its number in its
// " (os error N)" ending.
inline int error_number(const AppError& error) {
  if (error.text == kProgramNotFound) return ENOENT;
  constexpr std::string_view mark = " (os error ";
  const std::string_view text = error.text;
  const auto at = text.rfind(mark);
  if (at == std::string_view::npos || text.back() != ')') return EIO;
  const char* first = text.data() + at + mark.size();
  const char* last = text.data() + text.size() - 1;
  int number = 0;
  const auto [end, failure] = std::from_chars(first, last, number);
  if (failure != std::errc() || end != last || number <= 0) return EIO;
  return number;
}

// Becomes `xdg-open PATH`, the path as one argument; returns the exit code of a failure to do so,
// after a line on standard error ended by `line_end`.
//
// xdg-open takes URLs as well as paths, and reads a leading "-" as an option with no "--" to end
// them. The path it gets is made absolute against the current directory, so that it begins with
// "/" and is neither ("http://host/a" names a folder "http:" below the current one).
//
// xdg-open itself is found by the application's own program search, never in the current
// directory, which execvp would search for an empty or relative PATH entry (a trailing ":" is
// enough). That search looks in the directory of the running program first: for a stand-in that
// is the application's own bin or libexec directory, which holds no xdg-open and which anyone
// able to write to could replace the stand-in itself in.
inline int exec_xdg_open(const std::string& path, const char* line_end) {
  const auto target = platform::absolute_path(path);
  if (!target) {
    std::fprintf(stderr, "cannot read the current directory: %s%s",
                 std::strerror(error_number(target.error())), line_end);
    return 1;
  }
  const auto program = platform::find_program("xdg-open");
  if (!program) {
    std::fprintf(stderr, "xdg-open: %s%s", std::strerror(error_number(program.error())), line_end);
    return 1;
  }
  std::string argument = target->native();
  std::vector<char*> argv = {const_cast<char*>("xdg-open"), argument.data(), nullptr};
  ::execv(program->c_str(), argv.data());
  std::fprintf(stderr, "xdg-open: %s%s", std::strerror(errno), line_end);
  return 1;
}

}  // namespace rk::tools
