// SPDX-License-Identifier: MIT
#pragma once

#include <expected>
#include <string>

#include "commands/dispatch.hpp"
#include "shell/context.hpp"

namespace rk::shell::gtk {

// Opens the application's window with the page from the embedded assets and runs the GTK main
// loop on the calling thread until the window is closed (exit code 0). Fails when GTK cannot be
// initialised (no display).
std::expected<int, std::string> run_window(AppState& state, const AppContext& context);

}  // namespace rk::shell::gtk
