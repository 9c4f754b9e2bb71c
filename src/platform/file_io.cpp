// SPDX-License-Identifier: MIT
#include "platform/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/fd.hpp"

namespace rk::platform {

namespace {

std::unexpected<AppError> system_failure(int errnum) {
  return std::unexpected(AppError::system(errnum));
}

const char* special_kind(mode_t mode) {
  if (S_ISFIFO(mode)) return "named pipe";
  if (S_ISCHR(mode)) return "character device";
  if (S_ISBLK(mode)) return "block device";
  if (S_ISSOCK(mode)) return "socket";
  return "special file";
}

Result<void> check_regular(const struct stat& st) {
  // A directory keeps the system's own text, which reading one has always given.
  if (S_ISDIR(st.st_mode)) return system_failure(EISDIR);
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(
        AppError::message(std::string("not a regular file (") + special_kind(st.st_mode) + ")"));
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

Result<void> replace_file(const std::filesystem::path& path, const std::filesystem::path& temp,
                          std::string_view content,
                          const std::function<void(ReplaceStep)>& after_step) {
  const auto step = [&](ReplaceStep done) {
    if (after_step) after_step(done);
  };
  auto fd = create_fresh(temp);
  if (!fd) return std::unexpected(fd.error());
  const auto fail = [&](int errnum) {
    (void)::unlink(temp.c_str());
    return system_failure(errnum);
  };
  if (auto written = write_all(fd->get(), content); !written) {
    (void)::unlink(temp.c_str());
    return written;
  }
  step(ReplaceStep::TempWritten);
  // Without this, a crash soon after the rename can leave `path` empty: the rename may reach
  // the disk before the data does.
  if (::fsync(fd->get()) != 0) return fail(errno);
  if (fd->close() != 0) return fail(errno);
  step(ReplaceStep::TempSynced);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
  step(ReplaceStep::Renamed);
  sync_folder(path.parent_path());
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
