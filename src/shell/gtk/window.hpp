// SPDX-License-Identifier: MIT
#pragma once

#include <expected>
#include <string>

#include "commands/dispatch.hpp"
#include "shell/bridge.hpp"
#include "shell/context.hpp"

namespace rk::shell::gtk {

struct WindowOptions {
  // Bench programs only: shell commands answered before the window's own (the folder chooser,
  // which a bench cannot click). The application sets none.
  PluginHandler shell_commands;
};

// Opens the application's window with the page from the embedded assets and runs the GTK main
// loop on the calling thread until the window is closed (exit code 0). Fails when GTK cannot be
// initialised (no display).
std::expected<int, std::string> run_window(AppState& state, const AppContext& context,
                                           WindowOptions options = {});

}  // namespace rk::shell::gtk
