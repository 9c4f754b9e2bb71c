// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "commands/dispatch.hpp"
#include "shell/context.hpp"

namespace rk::shell {

// The page and its commands over HTTP on the loopback interface, for machines without a display
// and for the end-to-end tests. Every request must name 127.0.0.1:PORT or localhost:PORT as its
// Host (so another site cannot reach it through a rebound name), and every command must carry
// the start's token, as the cookie set by the start address or as the X-Reelkeeper-Token
// header. A request that fails either check gets 403 and nothing runs.
class BrowserServer {
 public:
  // Binds 127.0.0.1:port (0: any free port). Fails with a text naming the address and cause.
  static std::expected<std::unique_ptr<BrowserServer>, std::string> create(
      AppState& state, const AppContext& context, std::uint16_t port);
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
std::expected<int, std::string> run_browser_mode(AppState& state, const AppContext& context,
                                                 std::uint16_t port);

}  // namespace rk::shell
