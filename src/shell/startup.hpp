// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/dispatch.hpp"
#include "shell/context.hpp"

namespace rk::shell {

inline constexpr int kStartupFailure = 101;

struct StartOptions {
  bool browser = false;
  std::optional<std::uint16_t> port = std::nullopt;  // browser mode's port; unset: its default port
  bool help = false;
};

// "--browser", "--port PORT" / "--port=PORT", "--help".
std::expected<StartOptions, std::string> parse_arguments(std::span<const std::string_view> args);
std::string usage_text();

// Builds the context on its own thread with an 8 MiB stack and waits for it. The error is the
// line for standard error: the thread could not be created, or the body ended abnormally.
std::expected<AppContext, std::string> build_context_on_thread(std::function<AppContext()> body);

// A front end (the window, browser mode): runs until the application ends and gives the exit
// code, or the reason it could not start or run.
using FrontEnd = std::function<std::expected<int, std::string>(AppState&, const AppContext&)>;

struct StartupHooks {
  std::function<AppContext()> context_body = context_thread_main;
  FrontEnd window;
  FrontEnd browser;
};

// The start-up sequence: logging, the application state, the context on its thread, then the
// front end. Start-up failures are written to standard error and give exit code 101. The state
// stays alive for the rest of the process: a command may still be running on another thread
// when the front end returns.
int run(const StartOptions& options, const StartupHooks& hooks);

// The per-user folder of the log file: $XDG_STATE_HOME/IDENTIFIER/logs.
std::filesystem::path log_directory(const std::string& identifier);

}  // namespace rk::shell
