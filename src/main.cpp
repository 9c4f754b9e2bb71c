// SPDX-License-Identifier: MIT
#include <spdlog/spdlog.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "shell/browser_mode.hpp"
#include "shell/startup.hpp"
#include "shell/window_module.hpp"

int main(int argc, char** argv) {
  // Diagnostics are read line by line by whoever redirected the streams.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // A reader that went away must not end the application: a failed diagnostic line is ignored.
  std::signal(SIGPIPE, SIG_IGN);

  const std::vector<std::string_view> args(argv + 1, argv + argc);
  auto options = rk::shell::parse_arguments(args);
  if (!options) {
    std::fprintf(stderr, "reelkeeper: %s\n%s", options.error().c_str(),
                 rk::shell::usage_text().c_str());
    return rk::shell::kStartupFailure;
  }
  if (options->help) {
    std::fputs(rk::shell::usage_text().c_str(), stdout);
    return 0;
  }

  rk::shell::StartupHooks hooks;
  hooks.window = [](rk::AppState& state,
                    const rk::shell::AppContext& context) -> std::expected<int, std::string> {
    const auto module = rk::shell::window_module_path();
    if (!module) return std::unexpected(std::string("cannot find the window module"));
    auto window = rk::shell::load_window_front_end(*module);
    if (!window) return std::unexpected(window.error());
    return (*window)(state, context);
  };
  hooks.browser = [port = options->port](rk::AppState& state,
                                         const rk::shell::AppContext& context) {
    return rk::shell::run_browser_mode(state, context, port);
  };
  int code = rk::shell::run(*options, hooks);

  // The application ends here, without waiting for work still running on other threads (a scan
  // on the command thread); flush what was written first.
  spdlog::shutdown();
  std::fflush(nullptr);
  std::_Exit(code);
}
