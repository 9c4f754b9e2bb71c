// SPDX-License-Identifier: MIT
#include "platform/fd.hpp"

#include <unistd.h>

namespace rk::platform {

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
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

int OwnedFd::close() noexcept { return ::close(release()); }

}  // namespace rk::platform
