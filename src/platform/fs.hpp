// SPDX-License-Identifier: MIT
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/app_error.hpp"

namespace rk::platform {

// A point in time as the file system keeps it: `secs` counted from 1970-01-01 00:00:00 UTC
// (negative before it), plus `nanos` (0 to 999999999) added to it.
struct FileTime {
  std::int64_t secs = 0;
  std::uint32_t nanos = 0;

  auto operator<=>(const FileTime&) const = default;
};

// Which file-system object a path leads to: two paths with equal ids name the same directory
// or file, however they were reached (links, "..", bind mounts).
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  bool operator==(const FileId&) const = default;
};

struct FileMetadata {
  std::uint64_t size = 0;
  bool is_dir = false;
  bool is_regular = false;
  std::uint32_t mode = 0;  // the type and permission bits (st_mode)
  FileId id;
  std::optional<FileTime> modified;
  // Absent where the file system records no creation (birth) time.
  std::optional<FileTime> created;
};

// The text for a file that is neither a regular file nor a directory, by its type bits:
// "not a regular file (named pipe)", "(character device)", "(block device)" or "(socket)".
std::string not_a_regular_file_text(std::uint32_t mode);

// Metadata of the file a path names, following symbolic links. Fails with the system error
// text, e.g. "No such file or directory (os error 2)".
Result<FileMetadata> metadata(const std::filesystem::path& path);

// Metadata of the path itself: a symbolic link is described, not followed.
Result<FileMetadata> symlink_metadata(const std::filesystem::path& path);

}  // namespace rk::platform
