// SPDX-License-Identifier: MIT
#include "platform/fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace rk::platform {

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  // Without this check, a self-move would close the descriptor in reset() and then take -1 from
  // release().
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

void OwnedFd::reset() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int OwnedFd::close() noexcept {
  // release() runs first, so `fd_` is -1 whatever close returns; EINTR is then reported as
  // success.
  const int closed = ::close(release());
  return closed != 0 && errno == EINTR ? 0 : closed;
}

Result<void> set_close_on_exec(int fd) {
  // F_SETFD replaces all descriptor flags with FD_CLOEXEC alone.
  if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return std::unexpected(AppError::system(errno));
  return {};
}

}  // namespace rk::platform
