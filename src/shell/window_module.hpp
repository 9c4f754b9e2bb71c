// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include "commands/app_state.hpp"
#include "shell/context.hpp"
#include "shell/startup.hpp"

namespace rk::shell {

// The window (GTK and WebKitGTK, well over a hundred shared libraries) is a module that the
// executable loads only when it opens the window, so that browser mode and --help start without
// those libraries. It is installed beside the executable and resolves the core's symbols from it.
inline constexpr const char* kWindowModuleFile = "reelkeeper-window.so";
inline constexpr const char* kWindowModuleEntry = "rk_window_module";
// The module's build identity: a `const char* const` that points at it.
inline constexpr const char* kWindowModuleIdentity = "rk_window_build_identity";

// What the module's entry returns. Executable and module share their C++ types, so they must
// come from one build tree. Each tree has an identity of its own (made when it is configured);
// the module's is compared with the executable's before the module's entry is called, and then
// the version and the sizes of the values that cross, a cheap guard against a module of the same
// tree left from before a rebuild. By then the loader has run the module's initialisers and
// those of the libraries it brings in: the check guards the calls into the module, not its
// loading.
struct WindowModule {
  const char* version;
  std::size_t state_size;
  std::size_t context_size;
  std::expected<int, std::string> (*run)(AppState& state, const AppContext& context);
};
using WindowModuleEntry = const WindowModule* (*)();

// The module file beside the running executable; nothing when /proc/self/exe cannot be read.
std::optional<std::filesystem::path> window_module_path();

// Loads the module and returns its front end. The module stays loaded for the rest of the
// process (the window's threads run its code until the process ends). Fails with a text that
// names the file and the reason.
std::expected<FrontEnd, std::string> load_window_front_end(const std::filesystem::path& file);

}  // namespace rk::shell
