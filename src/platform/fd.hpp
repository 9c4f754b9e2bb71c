// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_error.hpp"

namespace rk::platform {

// A file descriptor that this side owns: closed when the object goes, unless it was closed or
// handed on with `release` before. -1 stands for none.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) noexcept : fd_(fd) {}
  ~OwnedFd() { reset(); }
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor, if any; a failure to close is of no interest here.
  void reset() noexcept;
  // Closes the descriptor and returns what close returned: closing can report a deferred write
  // error (NFS, full disk), so a writer must look at it. An interrupted close counts as done:
  // Linux has released the descriptor by then, and closing it again could close another's.
  int close() noexcept;

 private:
  int fd_ = -1;
};

// Marks a descriptor that was opened without it (by a library) close-on-exec, so that no child
// started later inherits it.
Result<void> set_close_on_exec(int fd);

}  // namespace rk::platform
