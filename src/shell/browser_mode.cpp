// SPDX-License-Identifier: MIT
#include "shell/browser_mode.hpp"

#include <cstdio>

#include "shell/logging.hpp"

// The front of `reelkeeper --browser`; the server itself lives in shell/browser/.
namespace rk::shell {

std::expected<int, std::string> run_browser_mode(AppState& state, const AppContext& context,
                                                 std::optional<std::uint16_t> port) {
  BrowserOptions options;
  options.port = port.value_or(kDefaultBrowserPort);
  options.fallback_ports = port ? 0 : kDefaultPortFallbacks;
  auto server = BrowserServer::create(state, context, options);
  if (!server && !port) {
    // Better a page on another address than no page at all.
    options.port = 0;
    server = BrowserServer::create(state, context, options);
  }
  if (!server) return std::unexpected(server.error());
  if (!port && (*server)->port() != kDefaultBrowserPort) {
    std::printf(
        "reelkeeper browser mode: port %u is in use, serving on port %u instead (the page "
        "keeps its saved state per port)\n",
        static_cast<unsigned>(kDefaultBrowserPort), static_cast<unsigned>((*server)->port()));
  }
  std::printf("reelkeeper browser mode: %s\n", (*server)->start_url().c_str());
  std::fflush(stdout);
  log_target("reelkeeper::browser")->info("serving on 127.0.0.1:{}", (*server)->port());
  (*server)->run(true);
  // A scan may still be running on the command thread; the process ends without waiting for it.
  server->release();
  return 0;
}

}  // namespace rk::shell
