// SPDX-License-Identifier: MIT
#include "platform/file_io.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/dir_enum.hpp"
#include "platform/fd.hpp"
#include "platform/fs.hpp"
#include "platform/random.hpp"

namespace rk::platform {

namespace {

std::unexpected<AppError> system_failure(int errnum) {
  return std::unexpected(AppError::system(errnum));
}

Result<void> check_regular(const struct stat& st) {
  // A directory keeps the system's own text, which reading one has always given.
  if (S_ISDIR(st.st_mode)) return system_failure(EISDIR);
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(AppError::message(not_a_regular_file_text(st.st_mode)));
  }
  return {};
}

std::unexpected<AppError> too_large(std::uint64_t max_bytes) {
  return std::unexpected(
      AppError::message("file too large (more than " + std::to_string(max_bytes) + " bytes)"));
}

Result<void> write_all(int fd, std::string_view content) {
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t put = ::write(fd, content.data() + written, content.size() - written);
    if (put < 0) {
      if (errno == EINTR) continue;
      return system_failure(errno);
    }
    written += static_cast<std::size_t>(put);
  }
  return {};
}

// The names written here are this program's own: whatever an earlier, killed run left at the
// name is removed (a link goes, its target stays untouched), and the exclusive creation makes
// sure the file written is a new regular file, not something that appeared there meanwhile.
Result<OwnedFd> create_fresh(const std::filesystem::path& path) {
  (void)::unlink(path.c_str());  // as a rule ENOENT; any other cause shows in the creation
  OwnedFd fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666));
  if (!fd.valid()) return system_failure(errno);
  return fd;
}

// A temporary's name: the name it replaces + ".tmp-" + 16 random hexadecimal digits.
constexpr std::string_view kTempMarker = ".tmp-";
constexpr std::size_t kTempDigits = 16;
// Against a name that is taken already, which 64 random bits make a matter of a hostile folder.
constexpr int kTempNameAttempts = 8;

std::string temporary_name(const std::string& base) {
  std::array<std::uint8_t, kTempDigits / 2> bytes{};
  secure_random_bytes(bytes);
  std::string name = base;
  name += kTempMarker;
  for (std::uint8_t byte : bytes) {
    name += "0123456789abcdef"[byte >> 4];
    name += "0123456789abcdef"[byte & 0xf];
  }
  return name;
}

bool is_temporary_name(std::string_view name, std::string_view base) {
  if (name.size() != base.size() + kTempMarker.size() + kTempDigits || !name.starts_with(base) ||
      name.substr(base.size(), kTempMarker.size()) != kTempMarker) {
    return false;
  }
  return std::all_of(name.end() - kTempDigits, name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A writer holds its temporary locked from its creation to the rename; a killed writer's lock
// went with it. 0, or the errno: EWOULDBLOCK when another process holds the file.
int lock_temporary(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

// Removes the temporaries of `base` that no writer holds any more. One that cannot be opened or
// locked (a file system without locks) is left alone: it may be another writer's.
void remove_left_temporaries(const std::filesystem::path& folder, std::string_view base) {
  auto listing = DirEnumerator::open(folder);
  if (!listing) return;
  while (auto entry = listing->next()) {
    if (!*entry || (*entry)->kind != EntryKind::Regular) continue;
    if (!is_temporary_name((*entry)->name, base)) continue;
    const std::filesystem::path left = folder / (*entry)->name;
    // Non-blocking and without following links: only a regular file is touched. Open for
    // writing, as NFS grants an exclusive lock only on such a descriptor.
    OwnedFd fd(::open(left.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (lock_temporary(fd.get()) == 0) (void)::unlink(left.c_str());
  }
}

struct Temporary {
  OwnedFd fd;
  std::string name;  // empty while the file has none
};

// Where the file system has no locks, no cleaner can take a temporary either: the writer goes
// on without one.
Result<Temporary> create_temporary(const std::filesystem::path& folder, const std::string& base) {
  OwnedFd fd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  if (fd.valid()) {
    // Nobody can reach it before it has a name, and it is locked before it gets one.
    (void)lock_temporary(fd.get());
    return Temporary{std::move(fd), {}};
  }
  // A file system without unnamed files, or a kernel from before them.
  if (errno != EOPNOTSUPP && errno != EISDIR) return system_failure(errno);
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    std::string name = temporary_name(base);
    OwnedFd named(::open((folder / name).c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666));
    if (!named.valid()) {
      if (errno == EEXIST) continue;
      return system_failure(errno);
    }
    // Taken by a cleaner in the moment between the creation and the lock: it removes the file
    // (or has removed it already), so this writer takes another name.
    struct stat st {};
    if (lock_temporary(named.get()) == EWOULDBLOCK ||
        (::fstat(named.get(), &st) == 0 && st.st_nlink == 0)) {
      continue;
    }
    return Temporary{std::move(named), std::move(name)};
  }
  return system_failure(EEXIST);
}

// Gives the whole, flushed unnamed temporary its name, through /proc: linking a descriptor
// directly (AT_EMPTY_PATH) needs a privilege.
Result<std::string> link_temporary(int fd, const std::filesystem::path& folder,
                                   const std::string& base) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    std::string name = temporary_name(base);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, (folder / name).c_str(), AT_SYMLINK_FOLLOW) ==
        0) {
      return name;
    }
    if (errno != EEXIST) return system_failure(errno);
  }
  return system_failure(EEXIST);
}

// Makes a finished rename in `folder` last. Failures are ignored: the rename has been made, and
// a caller told otherwise would act as if the old file were still in place.
void sync_folder(const std::filesystem::path& folder) {
  const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : folder;
  OwnedFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) (void)::fsync(fd.get());
}

}  // namespace

Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  // Looked at before it is opened: merely opening some devices does something (a tape rewinds,
  // a watchdog starts counting).
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return system_failure(errno);
  if (auto regular = check_regular(st); !regular) return std::unexpected(regular.error());

  // Non-blocking, so that a pipe swapped in after the check does not wait for a writer; it has
  // no effect on a regular file.
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return system_failure(errno);
  if (::fstat(fd.get(), &st) != 0) return system_failure(errno);
  if (auto regular = check_regular(st); !regular) return std::unexpected(regular.error());
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > max_bytes) return too_large(max_bytes);

  std::string content;
  content.reserve(static_cast<std::size_t>(size));
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return system_failure(errno);
    }
    if (got == 0) break;
    // A file that grows while it is read is held to the same bound.
    if (content.size() + static_cast<std::size_t>(got) > max_bytes) return too_large(max_bytes);
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

Result<void> write_fresh_file(const std::filesystem::path& path, std::string_view content) {
  auto fd = create_fresh(path);
  if (!fd) return std::unexpected(fd.error());
  if (auto written = write_all(fd->get(), content); !written) return written;
  if (fd->close() != 0) return system_failure(errno);
  return {};
}

Result<void> replace_file(const std::filesystem::path& path, std::string_view content) {
  const std::filesystem::path folder =
      path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  const std::string base = path.filename().string();
  remove_left_temporaries(folder, base);
  auto temp = create_temporary(folder, base);
  if (!temp) return std::unexpected(temp.error());
  // A name the temporary got is removed again on any failure, never left for the next call.
  std::string named = temp->name;
  const auto discard = [&] {
    if (!named.empty()) (void)::unlink((folder / named).c_str());
  };
  const auto fail = [&](int errnum) {
    discard();
    return system_failure(errnum);
  };
  if (auto written = write_all(temp->fd.get(), content); !written) {
    discard();
    return written;
  }
  // Without this, a crash soon after the rename can leave `path` empty: the rename may reach
  // the disk before the data does.
  if (::fsync(temp->fd.get()) != 0) return fail(errno);
  if (named.empty()) {
    auto linked = link_temporary(temp->fd.get(), folder, base);
    if (!linked) return std::unexpected(linked.error());
    named = *linked;
  }
  // The lock lives on the open file, which the duplicate keeps open until the rename is made:
  // closing the written descriptor is checked, but must not let a cleaner in before it.
  OwnedFd lock_holder(::fcntl(temp->fd.get(), F_DUPFD_CLOEXEC, 0));
  if (!lock_holder.valid()) return fail(errno);
  if (temp->fd.close() != 0) return fail(errno);
  if (::rename((folder / named).c_str(), path.c_str()) != 0) return fail(errno);
  sync_folder(folder);
  return {};
}

Result<void> remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return std::unexpected(AppError::system(errno));
  return {};
}

Result<void> make_directories(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return std::unexpected(AppError::system(error.value()));
  return {};
}

}  // namespace rk::platform
