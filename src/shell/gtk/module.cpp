// SPDX-License-Identifier: MIT
// The entry of the window module (see shell/window_module.hpp).
#include "shell/build_identity.hpp"
#include "shell/gtk/window.hpp"
#include "shell/window_module.hpp"

namespace {

// Matches the function-pointer type stored in WindowModule and forwards to the GTK window loop.
std::expected<int, std::string> run(rk::AppState& state, const rk::shell::AppContext& context) {
  return rk::shell::gtk::run_window(state, context);
}

}  // namespace

// Exported as an unmangled C symbol with default visibility, so it can be looked up by name.
extern "C" __attribute__((visibility("default"))) const char* const rk_window_build_identity =
    rk::shell::kBuildIdentity;

// Returns the address of one static constant record, which stays valid for the life of the
// process.
extern "C" __attribute__((visibility("default"))) const rk::shell::WindowModule*
rk_window_module() {
  static constexpr rk::shell::WindowModule kModule{RK_VERSION, sizeof(rk::AppState),
                                                   sizeof(rk::shell::AppContext), &run};
  return &kModule;
}
