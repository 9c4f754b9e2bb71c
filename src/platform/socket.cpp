// SPDX-License-Identifier: MIT
#include "platform/socket.hpp"

#include <sys/socket.h>

#include <cerrno>

namespace rk::platform {

// The flags are passed to socket() itself rather than set later with fcntl, so no child forked by
// another thread can ever inherit this descriptor without close-on-exec.
Result<OwnedFd> open_tcp_socket() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(AppError::system(errno));
  return OwnedFd(fd);
}

std::expected<OwnedFd, AcceptError> accept_connection(int listening) {
  for (;;) {
    const int fd = ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) return OwnedFd(fd);
    const int error = errno;
    switch (error) {
      // An interrupted call, or a connection aborted or failing at protocol level before it was
      // taken, is skipped and the next pending one is tried.
      case EINTR:
      case ECONNABORTED:
      case EPROTO:
        continue;
      case EAGAIN:
#if EWOULDBLOCK != EAGAIN
      case EWOULDBLOCK:
#endif
        return std::unexpected(AcceptError{AcceptError::Kind::NothingPending, {}});
      case EMFILE:
      case ENFILE:
      case ENOBUFS:
      case ENOMEM:
        return std::unexpected(
            AcceptError{AcceptError::Kind::OutOfDescriptors, system_error_text(error)});
      default:
        return std::unexpected(AcceptError{AcceptError::Kind::Other, system_error_text(error)});
    }
  }
}

}  // namespace rk::platform
