// SPDX-License-Identifier: MIT
#pragma once

#include <expected>
#include <string>

#include "core/app_error.hpp"
#include "platform/fd.hpp"

namespace rk::platform {

// Every socket below is non-blocking and close-on-exec from the moment it exists: a child that
// another thread starts in between must not inherit a listening socket or a connection.

// An IPv4 stream socket.
Result<OwnedFd> open_tcp_socket();

struct AcceptError {
  enum class Kind {
    NothingPending,    // no connection is waiting
    OutOfDescriptors,  // the process or system descriptor limit, or no memory for the socket
    Other,
  };
  Kind kind = Kind::Other;
  std::string text;
};

// Takes one waiting connection from a listening socket. A connection that was reset before it
// could be taken is skipped.
std::expected<OwnedFd, AcceptError> accept_connection(int listening);

}  // namespace rk::platform
