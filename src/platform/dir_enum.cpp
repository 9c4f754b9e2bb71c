// SPDX-License-Identifier: MIT
#include "platform/dir_enum.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace rk::platform {

namespace {

// Called only for an entry whose d_type is DT_UNKNOWN, with a mode read without following links,
// so a link is classed as Symlink and never as its target.
EntryKind kind_from_mode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryKind::Directory;
  if (S_ISLNK(mode)) return EntryKind::Symlink;
  if (S_ISREG(mode)) return EntryKind::Regular;
  return EntryKind::Other;
}

}  // namespace

void DirEnumerator::DirCloser::operator()(DIR* dir) const { ::closedir(dir); }

// When opendir fails, its errno becomes the error and nothing is left open.
Result<DirEnumerator> DirEnumerator::open(const std::filesystem::path& dir) {
  DIR* handle = ::opendir(dir.c_str());
  if (handle == nullptr) return std::unexpected(AppError::system(errno));
  DirEnumerator enumerator;
  enumerator.dir_.reset(handle);
  return enumerator;
}

DirEnumerator DirEnumerator::from_source(std::function<RawDirStep()> source) {
  DirEnumerator enumerator;
  enumerator.source_ = std::move(source);
  return enumerator;
}

DirEnumerator::DirEnumerator(DirEnumerator&&) noexcept = default;
DirEnumerator& DirEnumerator::operator=(DirEnumerator&&) noexcept = default;
DirEnumerator::~DirEnumerator() = default;

// Sets `ended_` so every later next() returns nullopt without reading; dropping `source_` also
// ends a fed enumeration.
void DirEnumerator::close() {
  dir_.reset();
  source_ = nullptr;
  ended_ = true;
}

RawDirStep DirEnumerator::read_raw() {
  // When a source is set, it supplies every step and the directory stream is never read.
  if (source_) return source_();
  if (!dir_) return {};
  for (;;) {
    // readdir returns null both at the end and on failure, so errno is cleared first and only a
    // nonzero errno afterwards marks a failure.
    errno = 0;
    const dirent* raw = ::readdir(dir_.get());
    if (raw == nullptr) {
      if (errno != 0) return {RawDirStep::Kind::StreamError, {}, errno};
      return {};
    }
    const char* name = raw->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;

    // Starts as Other, which stays for any d_type not matched below, such as a FIFO or a socket.
    RawDirStep step{RawDirStep::Kind::Entry, {name, EntryKind::Other}, 0};
    switch (raw->d_type) {
      case DT_DIR:
        step.entry.kind = EntryKind::Directory;
        break;
      case DT_LNK:
        step.entry.kind = EntryKind::Symlink;
        break;
      case DT_REG:
        step.entry.kind = EntryKind::Regular;
        break;
      case DT_UNKNOWN: {
        struct stat st {};
        // Resolves the name relative to the open directory's descriptor, so the entry is looked up
        // in the directory being listed.
        if (::fstatat(::dirfd(dir_.get()), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          // errno is copied at once, before anything else can overwrite it.
          const int errnum = errno;
          return {RawDirStep::Kind::EntryError, std::move(step.entry), errnum};
        }
        step.entry.kind = kind_from_mode(st.st_mode);
        break;
      }
      default:
        break;
    }
    return step;
  }
}

std::optional<Result<DirEntry>> DirEnumerator::next() {
  if (ended_) return std::nullopt;
  RawDirStep step = read_raw();
  switch (step.kind) {
    case RawDirStep::Kind::Entry:
      return Result<DirEntry>(std::move(step.entry));
    // Unlike a stream error, an unreadable entry does not close the enumerator, so the next call
    // reads on.
    case RawDirStep::Kind::EntryError:
      return Result<DirEntry>(std::unexpected(AppError::system(step.errnum)));
    case RawDirStep::Kind::StreamError:
      close();
      return Result<DirEntry>(std::unexpected(AppError::system(step.errnum)));
    case RawDirStep::Kind::End:
      close();
      return std::nullopt;
  }
  // Reached only when `kind` holds a value outside the four enumerators.
  return std::nullopt;
}

}  // namespace rk::platform
