// SPDX-License-Identifier: MIT
#include "platform/fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>

namespace rk::platform {
namespace {

// Only the seconds and nanoseconds are copied; the statx timestamp's spare field is dropped.
FileTime file_time(const struct statx_timestamp& t) { return FileTime{t.tv_sec, t.tv_nsec}; }

// Fills FileMetadata from one statx call. `follow` decides whether a symbolic link at the end of
// the path is followed (metadata) or described itself (symlink_metadata).
Result<FileMetadata> read_metadata(const std::filesystem::path& path, bool follow) {
  struct statx sx {};
  // AT_STATX_SYNC_AS_STAT asks for what stat would return, with no forced sync on network file
  // systems.
  const int flags = AT_STATX_SYNC_AS_STAT | (follow ? 0 : AT_SYMLINK_NOFOLLOW);
  if (::statx(AT_FDCWD, path.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    return std::unexpected(AppError::system(errno));
  }
  FileMetadata meta;
  meta.size = sx.stx_size;
  meta.is_dir = S_ISDIR(sx.stx_mode);
  meta.is_regular = S_ISREG(sx.stx_mode);
  meta.mode = sx.stx_mode;
  // makedev joins statx's major and minor halves into one device number, as stat's st_dev holds
  // it.
  meta.id = FileId{::makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino};
  // A time is set only when stx_mask says the file system filled it; otherwise it stays empty.
  if (sx.stx_mask & STATX_MTIME) meta.modified = file_time(sx.stx_mtime);
  // Many file systems (tmpfs before 5.x, NFS, FAT variants) keep no birth time.
  if (sx.stx_mask & STATX_BTIME) meta.created = file_time(sx.stx_btime);
  return meta;
}

}  // namespace

std::string not_a_regular_file_text(std::uint32_t mode) {
  // Type bits that match none of the tests below, a directory's included, give "not a regular file
  // (special file)".
  const char* kind = "special file";
  if (S_ISFIFO(mode)) {
    kind = "named pipe";
  } else if (S_ISCHR(mode)) {
    kind = "character device";
  } else if (S_ISBLK(mode)) {
    kind = "block device";
  } else if (S_ISSOCK(mode)) {
    kind = "socket";
  }
  return std::string("not a regular file (") + kind + ")";
}

Result<FileMetadata> metadata(const std::filesystem::path& path) {
  return read_metadata(path, true);
}

Result<FileMetadata> symlink_metadata(const std::filesystem::path& path) {
  return read_metadata(path, false);
}

}  // namespace rk::platform
