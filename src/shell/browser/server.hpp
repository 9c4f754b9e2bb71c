// SPDX-License-Identifier: MIT
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "platform/fd.hpp"
#include "shell/bridge.hpp"
#include "shell/browser_mode.hpp"
#include "shell/logging.hpp"

namespace rk::shell {

namespace browser {
class HttpSession;
}

// The server's state as its sessions see it.
struct BrowserServer::Impl {
  AppState& state;
  const AppContext& context;
  BrowserOptions options;
  // The connection book-keeping comes before the I/O context: sessions that are still queued in
  // it when it goes away sign off here. Both are touched only on the server's one I/O thread.
  std::size_t open_connections = 0;
  // Command sockets among them. They take at most half of the cap: a socket is never closed to
  // make room, and the page must still get in to be served.
  std::size_t open_sockets = 0;
  // Connections waiting for a request, the longest waiting first.
  std::list<browser::HttpSession*> waiting;
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor{io};
  boost::asio::steady_timer accept_retry{io};
  std::uint16_t port = 0;
  std::string token;
  std::unique_ptr<CommandBridge> bridge;
  std::shared_ptr<spdlog::logger> log = log_target("reelkeeper::browser");

  Impl(AppState& s, const AppContext& c, const BrowserOptions& o)
      : state(s), context(c), options(o) {}

  std::size_t socket_limit() const { return options.max_connections / 2; }

  void accept();
  void take_connections();
  void start_session(platform::OwnedFd connection);
  // Closes the connection that has waited longest for a request; false when none is waiting.
  bool evict_longest_waiting();
  void retry_accept_later();
};

}  // namespace rk::shell
