// SPDX-License-Identifier: MIT
#include "platform/file_io.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <system_error>
#include <thread>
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

// A temporary's name: the name it replaces + ".tmp-" + 16 random hexadecimal digits.
constexpr std::string_view kTempMarker = ".tmp-";
constexpr std::size_t kTempDigits = 16;
// Against a name that is taken already, which 64 random bits make a matter of a hostile folder.
constexpr int kTempNameAttempts = 8;

// The names written here are this program's own: whatever an earlier, killed run left at the
// name is removed (a link goes, its target stays untouched), and the exclusive creation makes
// sure the file written is a new regular file, not something that appeared there meanwhile.
// Another process writing the same name at the same moment (two instances probing one folder)
// may create it between the removal and the creation; then it is removed and created again.
Result<OwnedFd> create_fresh(const std::filesystem::path& path) {
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    (void)::unlink(path.c_str());  // as a rule ENOENT; any other cause shows in the creation
    OwnedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                      0666));
    if (fd.valid()) return fd;
    if (errno != EEXIST) return system_failure(errno);
  }
  return system_failure(EEXIST);
}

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

// The name of a file this call created (a temporary, the write probe), removed again on every
// way out unless the file has been renamed away from it or is done: a failed write leaves
// nothing behind for the next call to clean up.
class TemporaryName {
 public:
  TemporaryName() = default;
  explicit TemporaryName(std::filesystem::path path) : path_(std::move(path)) {}
  TemporaryName(TemporaryName&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TemporaryName& operator=(TemporaryName&& other) noexcept {
    if (this != &other) {
      discard();
      path_ = std::exchange(other.path_, {});
    }
    return *this;
  }
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;
  ~TemporaryName() { discard(); }

  bool empty() const { return path_.empty(); }
  const std::filesystem::path& path() const { return path_; }
  // The name is no longer this writer's to remove: the file was renamed away from it, or the
  // name never became this writer's file.
  void release() { path_.clear(); }

 private:
  void discard() {
    if (!path_.empty()) (void)::unlink(path_.c_str());
    path_.clear();
  }
  std::filesystem::path path_;
};

struct Temporary {
  OwnedFd fd;
  TemporaryName name;  // empty while the file has none
};

enum class Unnamed { Allowed, NotHere };

// Where the file system has no locks, no cleaner can take a temporary either: the writer goes
// on without one.
Result<Temporary> create_temporary(const std::filesystem::path& folder, const std::string& base,
                                   Unnamed unnamed) {
  if (unnamed == Unnamed::Allowed) {
    OwnedFd fd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (fd.valid()) {
      // Nobody can reach it before it has a name, and it is locked before it gets one.
      (void)lock_temporary(fd.get());
      return Temporary{std::move(fd), {}};
    }
    // A file system without unnamed files (FUSE, exFAT), or a kernel from before them.
    if (errno != EOPNOTSUPP && errno != EISDIR) return system_failure(errno);
  }
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    TemporaryName name(folder / temporary_name(base));
    OwnedFd named(::open(name.path().c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666));
    if (!named.valid()) {
      const int error = errno;
      name.release();  // never ours: nothing to remove
      if (error == EEXIST) continue;
      return system_failure(error);
    }
    // Taken by a cleaner in the moment between the creation and the lock: it removes the file
    // (or has removed it already), so this writer takes another name.
    struct stat st {};
    if (lock_temporary(named.get()) == EWOULDBLOCK ||
        (::fstat(named.get(), &st) == 0 && st.st_nlink == 0)) {
      name.release();  // the cleaner's to remove
      continue;
    }
    return Temporary{std::move(named), std::move(name)};
  }
  return system_failure(EEXIST);
}

// A temporary holding `content` whole, flushed to the disk: without the flush, a crash soon
// after the rename or link can leave the file empty, as that may reach the disk before the data.
Result<Temporary> write_temporary(const std::filesystem::path& folder, const std::string& base,
                                  std::string_view content, Unnamed unnamed) {
  auto temp = create_temporary(folder, base, unnamed);
  if (!temp) return temp;
  if (auto written = write_all(temp->fd.get(), content); !written) {
    return std::unexpected(written.error());
  }
  if (::fsync(temp->fd.get()) != 0) return system_failure(errno);
  return temp;
}

// The path through which an unnamed file is linked: linking a descriptor directly
// (AT_EMPTY_PATH) needs a privilege.
std::string proc_link(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Gives the whole, flushed unnamed temporary a temporary's name.
Result<TemporaryName> link_temporary(int fd, const std::filesystem::path& folder,
                                     const std::string& base) {
  const std::string self = proc_link(fd);
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    std::filesystem::path name = folder / temporary_name(base);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return TemporaryName(std::move(name));
    }
    if (errno != EEXIST) return system_failure(errno);
  }
  return system_failure(EEXIST);
}

// A temporary holding `content` under a name of its own: the unnamed file linked, or, where it
// cannot be (no /proc, a file system that cannot link), the content written again into a named
// temporary.
Result<Temporary> named_temporary(const std::filesystem::path& folder, const std::string& base,
                                  std::string_view content) {
  auto temp = write_temporary(folder, base, content, Unnamed::Allowed);
  if (!temp || !temp->name.empty()) return temp;
  if (auto linked = link_temporary(temp->fd.get(), folder, base)) {
    temp->name = std::move(*linked);
    return temp;
  }
  return write_temporary(folder, base, content, Unnamed::NotHere);
}

// Closes the written descriptor, which is checked, and returns a duplicate that keeps the
// lock: closing must not let a cleaner in before the temporary has been renamed or linked. A
// flock belongs to the open file, which the duplicate shares, so it keeps the lock; so it does on
// NFS, which emulates the flock with a byte-range lock of that open file.
Result<OwnedFd> close_keeping_lock(Temporary& temp) {
  OwnedFd lock_holder(::fcntl(temp.fd.get(), F_DUPFD_CLOEXEC, 0));
  if (!lock_holder.valid()) return system_failure(errno);
  if (temp.fd.close() != 0) return system_failure(errno);
  return lock_holder;
}

// Makes a finished rename in `folder` last. Failures are ignored: the rename has been made, and
// a caller told otherwise would act as if the old file were still in place.
void sync_folder(const std::filesystem::path& folder) {
  const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : folder;
  OwnedFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) (void)::fsync(fd.get());
}

std::filesystem::path folder_of(const std::filesystem::path& path) {
  return path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
}

bool is_missing(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// An exclusive hold on the folder itself, which leaves no file of its own in the user's folder.
// None where the file system refuses a lock on a directory: the caller goes on without. On NFS
// the lock is granted, but it is this machine's own and orders only the processes here. Waiting
// longer than folder_lock_wait() fails with EWOULDBLOCK, the only failure it has: a process
// stopped while it held the lock must not hold its callers, who hold the registry's lock,
// forever.
Result<std::optional<OwnedFd>> lock_folder(const std::filesystem::path& folder) {
  OwnedFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  const auto give_up = std::chrono::steady_clock::now() + folder_lock_wait();
  for (;;) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return std::optional<OwnedFd>(std::move(fd));
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return std::nullopt;
    if (std::chrono::steady_clock::now() >= give_up) return system_failure(EWOULDBLOCK);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// No other step of a settle fails with it: the write descriptors block, and a temporary's lock
// is tried once.
bool is_lock_timeout(const AppError& error) { return error.os_error == EWOULDBLOCK; }

enum class FolderLock { NotHeld, Held };

// A rename that refuses to replace is missing on some file systems (FUSE, older kernels).
bool no_replace_rename_missing(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Gives `path` the whole, flushed file named `temp`, only where nothing is at that name: true
// when it did, false when the name was taken. Each way refuses to replace a file, so of several
// processes only the first gets the name; the first of them that works here is taken.
Result<bool> publish_named(const std::filesystem::path& path, const std::filesystem::path& folder,
                           TemporaryName& temp, FolderLock held) {
  const std::filesystem::path& named = temp.path();
  // A second name for the whole file; the temporary's own name goes with `temp`.
  if (::link(named.c_str(), path.c_str()) == 0) return true;
  if (errno == EEXIST) return false;
  // A file system without links (exFAT, FAT).
  if (::renameat2(AT_FDCWD, named.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
    temp.release();
    return true;
  }
  if (errno == EEXIST) return false;
  if (!no_replace_rename_missing(errno)) return system_failure(errno);
  // Neither: the name is held by an empty file created exclusively, and the whole file renamed
  // over it, both under the folder's lock, so that a process that finds the empty file waits for
  // the rename instead of taking it for a broken one. A crash in between leaves the empty file,
  // which counts as none and is replaced by the next call.
  std::optional<OwnedFd> folder_lock;
  if (held == FolderLock::NotHeld) {
    auto locked = lock_folder(folder);
    if (!locked) return std::unexpected(locked.error());
    folder_lock = std::move(*locked);
  }
  OwnedFd holder(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666));
  if (!holder.valid()) {
    if (errno == EEXIST) return false;
    return system_failure(errno);
  }
  (void)holder.close();
  if (::rename(named.c_str(), path.c_str()) != 0) {
    const int error = errno;
    (void)::unlink(path.c_str());  // the empty file is this call's own
    return system_failure(error);
  }
  temp.release();
  return true;
}

// publish_named for `content`, written here: where the file system has unnamed files and /proc,
// the unnamed file is linked at `path` directly and never has a temporary's name.
Result<bool> publish_new(const std::filesystem::path& path, const std::filesystem::path& folder,
                         const std::string& base, std::string_view content, FolderLock held) {
  auto temp = write_temporary(folder, base, content, Unnamed::Allowed);
  if (!temp) return std::unexpected(temp.error());
  if (temp->name.empty()) {
    if (::linkat(AT_FDCWD, proc_link(temp->fd.get()).c_str(), AT_FDCWD, path.c_str(),
                 AT_SYMLINK_FOLLOW) == 0) {
      return true;
    }
    if (errno == EEXIST) return false;
    // No /proc, or no links on this file system: the content goes into a named temporary.
    temp = write_temporary(folder, base, content, Unnamed::NotHere);
    if (!temp) return std::unexpected(temp.error());
  }
  auto lock_holder = close_keeping_lock(*temp);
  if (!lock_holder) return std::unexpected(lock_holder.error());
  return publish_named(path, folder, temp->name, held);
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
  // A full disk takes the new, empty file and refuses its content: the file is this call's own,
  // and no later call may be counted on to take it out of the user's folder.
  TemporaryName created{path};
  if (auto written = write_all(fd->get(), content); !written) return written;
  if (fd->close() != 0) return system_failure(errno);
  created.release();
  return {};
}

void remove_abandoned_temporaries(const std::filesystem::path& path) {
  remove_left_temporaries(folder_of(path), path.filename().string());
}

Result<std::string> settle_file(const std::filesystem::path& path, std::string_view fresh,
                                const AcceptedContent& accepted) {
  const std::filesystem::path folder = folder_of(path);
  const std::string base = path.filename().string();
  remove_left_temporaries(folder, base);
  // What a publication ended with: `fresh`, or what another process put there first, which is
  // none when it holds no content the caller takes.
  const auto published = [&](const Result<bool>& made) -> Result<std::optional<std::string>> {
    if (!made) return std::unexpected(made.error());
    if (*made) return std::string(fresh);
    return accepted(path);
  };
  // A lock held elsewhere past the wait: its holder may have published meanwhile, and that
  // content stands; the serial way its caller would take instead gives the folder a second key.
  const auto after_the_wait = [&](const AppError& timed_out) -> Result<std::string> {
    auto there = accepted(path);
    if (!there) return std::unexpected(there.error());
    if (*there) return std::move(**there);
    return std::unexpected(timed_out);
  };

  if (is_missing(path)) {
    const auto made = publish_new(path, folder, base, fresh, FolderLock::NotHeld);
    if (!made && is_lock_timeout(made.error())) return after_the_wait(made.error());
    auto settled = published(made);
    if (!settled) return std::unexpected(settled.error());
    if (made && *made) sync_folder(folder);
    if (*settled) return std::move(**settled);
  }

  // Something is there that holds no content the caller takes. The replacement is written and
  // flushed first, so that the folder's lock is held only for a second look and the rename, not
  // through the disk's flushes: of several processes that found the file so, only the first
  // renames and the others read what it wrote, and a process that is holding the name for its
  // rename holds the lock until the rename is made.
  auto temp = named_temporary(folder, base, fresh);
  if (!temp) return std::unexpected(temp.error());
  auto lock_holder = close_keeping_lock(*temp);
  if (!lock_holder) return std::unexpected(lock_holder.error());
  bool renamed = false;
  Result<std::string> settled = [&]() -> Result<std::string> {
    auto lock = lock_folder(folder);
    if (!lock) return after_the_wait(lock.error());
    auto there = accepted(path);
    if (!there) return std::unexpected(there.error());
    if (*there) return std::move(**there);
    if (is_missing(path)) {
      // Gone meanwhile: published without replacing, as another process that takes no lock
      // may be giving the name a new file at this moment.
      const auto made = publish_named(path, folder, temp->name, FolderLock::Held);
      auto content = published(made);
      if (!content) return std::unexpected(content.error());
      renamed = made && *made;
      if (*content) return std::move(**content);
    }
    if (::rename(temp->name.path().c_str(), path.c_str()) != 0) return system_failure(errno);
    temp->name.release();
    renamed = true;
    return std::string(fresh);
  }();
  if (renamed) sync_folder(folder);
  return settled;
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
