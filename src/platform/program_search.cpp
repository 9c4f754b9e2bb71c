// SPDX-License-Identifier: MIT
#include "platform/program_search.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace rk::platform {
namespace {

namespace fs = std::filesystem;

enum class Candidate { Absent, Runs, CannotRun };

// What the system would make of starting `candidate`: nothing there, a file it can execute, or
// something that exists but cannot be executed (no execute permission, a directory, a FIFO).
Candidate classify(const fs::path& candidate, int* error = nullptr) {
  struct stat st {};
  if (::stat(candidate.c_str(), &st) != 0) {
    if (error) *error = errno;
    return Candidate::Absent;
  }
  if (S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) return Candidate::Runs;
  return Candidate::CannotRun;
}

}  // namespace

const std::optional<fs::path>& executable_dir() {
  static const std::optional<fs::path> dir = []() -> std::optional<fs::path> {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return std::nullopt;
    return exe.parent_path();
  }();
  return dir;
}

Result<fs::path> find_program(std::string_view name) {
  if (name.empty()) return std::unexpected(AppError::program_not_found());
  if (name.find('/') != std::string_view::npos) {
    fs::path direct(name);
    int error = 0;
    switch (classify(direct, &error)) {
      case Candidate::Runs:
        return direct;
      case Candidate::CannotRun:
        return std::unexpected(AppError::system(EACCES));
      case Candidate::Absent:
        break;
    }
    if (error == ENOENT || error == ENOTDIR) return std::unexpected(AppError::program_not_found());
    return std::unexpected(AppError::system(error));
  }
  // Like execvp: a candidate that cannot run is passed over, and reported only when no other
  // one runs.
  bool denied = false;
  const auto found = [&](const fs::path& candidate) {
    switch (classify(candidate)) {
      case Candidate::Runs:
        return true;
      case Candidate::CannotRun:
        denied = true;
        break;
      case Candidate::Absent:
        break;
    }
    return false;
  };
  if (const auto& dir = executable_dir()) {
    fs::path candidate = *dir / name;
    if (found(candidate)) return candidate;
  }
  if (const char* path_env = std::getenv("PATH")) {
    std::string_view rest(path_env);
    while (true) {
      const auto colon = rest.find(':');
      const std::string_view entry = rest.substr(0, colon);
      // Empty and relative entries stand for the current directory or lie below it, which the
      // search never looks at.
      if (!entry.empty() && entry.front() == '/') {
        fs::path candidate = fs::path(entry) / name;
        if (found(candidate)) return candidate;
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  if (denied) return std::unexpected(AppError::system(EACCES));
  return std::unexpected(AppError::program_not_found());
}

}  // namespace rk::platform
