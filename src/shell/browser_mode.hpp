// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "commands/dispatch.hpp"
#include "shell/context.hpp"

namespace rk::shell {

// The default port of browser mode. The page's local storage belongs to its origin, which holds
// the port, so the same port at every start keeps the recent folders, covers and tree cache. It
// lies in the dynamic range but above Linux's default range of ports handed out to outgoing
// connections (32768-60999), so the kernel does not give it away.
inline constexpr std::uint16_t kDefaultBrowserPort = 61473;
// Ports tried after the default one when it is taken.
inline constexpr unsigned kDefaultPortFallbacks = 15;

struct BrowserOptions {
  std::uint16_t port = 0;       // 0: any free port
  unsigned fallback_ports = 0;  // when `port` is taken, the next ones are tried in turn
  // Bounds every read of a request (its header, its body) and every write of a reply, so idle
  // and slow clients cannot hold a connection for ever. The run of a command is not bounded: a
  // scan may take minutes and its reply is still written.
  std::chrono::milliseconds io_timeout = std::chrono::seconds(30);
  // Connections open at once. A new one beyond the cap closes the connection that has waited
  // longest for its next request; when every connection is busy, the new one is closed. Command
  // sockets take at most half of them: a handshake beyond that is refused with 503.
  std::size_t max_connections = 256;
  // The largest request body: the arguments of one command (paths, a list of arguments).
  std::size_t body_limit = 1024 * 1024;
  // The bytes of replies one command socket may hold unwritten before it is read no more: one
  // reply can be a cover of hundreds of MiB in base64.
  std::size_t socket_reply_limit = 64 * 1024 * 1024;
};

// The page and its commands over HTTP on the loopback interface, for machines without a display
// and for the end-to-end tests. A command runs only for the application's own page: its request
// must name 127.0.0.1:PORT or localhost:PORT as its Host (so another site cannot reach it through
// a rebound name), carry the start's token in the X-Reelkeeper-Token header (which a page of
// another origin cannot send without a preflight, which fails), and must not come from another
// origin by its Origin or Sec-Fetch-Site header. These checks are made on the request's header,
// before any of its body is read; a request that fails them gets 403 and nothing runs.
class BrowserServer {
 public:
  // Binds 127.0.0.1 on the port of `options` (or the first free one of its fallbacks). Fails
  // with a text naming the address and cause.
  static std::expected<std::unique_ptr<BrowserServer>, std::string> create(
      AppState& state, const AppContext& context, const BrowserOptions& options);
  ~BrowserServer();

  std::uint16_t port() const;
  const std::string& token() const;
  // "http://127.0.0.1:PORT/?token=TOKEN"
  std::string start_url() const;

  // Serves on the calling thread until `stop` is called or SIGINT/SIGTERM arrives (when
  // `handle_signals`).
  void run(bool handle_signals);
  // Safe from any thread.
  void stop();

  struct Impl;

 private:
  explicit BrowserServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A new token: 43 URL-safe characters from the system's secure random source.
std::string new_browser_token();

// `reelkeeper --browser`: prints the start line, serves until SIGINT or SIGTERM and returns 0.
// Without a port, the default port or the first free one after it; a port taken by another
// program is named on standard output before the start line.
std::expected<int, std::string> run_browser_mode(AppState& state, const AppContext& context,
                                                 std::optional<std::uint16_t> port);

}  // namespace rk::shell
