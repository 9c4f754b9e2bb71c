// SPDX-License-Identifier: MIT
// A window module that opens no window, for the executable's check of the module it loads:
// built with this build tree's identity, and with another tree's (RK_STUB_BUILD_IDENTITY). Its
// front end answers 7 at once.
#include "shell/build_identity.hpp"
#include "shell/window_module.hpp"

namespace {

#ifdef RK_STUB_BUILD_IDENTITY
constexpr const char* kIdentity = RK_STUB_BUILD_IDENTITY;
#else
constexpr const char* kIdentity = rk::shell::kBuildIdentity;
#endif

std::expected<int, std::string> run(rk::AppState&, const rk::shell::AppContext&) { return 7; }

}  // namespace

extern "C" __attribute__((visibility("default"))) const char* const rk_window_build_identity =
    kIdentity;

extern "C" __attribute__((visibility("default"))) const rk::shell::WindowModule*
rk_window_module() {
  static constexpr rk::shell::WindowModule kModule{RK_VERSION, sizeof(rk::AppState),
                                                   sizeof(rk::shell::AppContext), &run};
  return &kModule;
}
