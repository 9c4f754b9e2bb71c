// SPDX-License-Identifier: MIT
#include "shell/window_module.hpp"

#include <cstring>

#include "platform/program_search.hpp"
#include "platform/shared_module.hpp"
#include "shell/build_identity.hpp"

namespace rk::shell {

// The module file is looked for only in the directory that platform::executable_dir reports; when
// that gives nothing there is no path at all, not a fallback location.
std::optional<std::filesystem::path> window_module_path() {
  const auto& dir = platform::executable_dir();
  if (!dir) return std::nullopt;
  return *dir / kWindowModuleFile;
}

// The checks run in a fixed order: open the file, find the entry symbol, find the identity symbol
// and compare it with kBuildIdentity, and only then call the entry and compare its version and
// both sizes. A mismatch at any of the last three steps yields the same "another build" text.
std::expected<FrontEnd, std::string> load_window_front_end(const std::filesystem::path& file) {
  auto module = platform::SharedModule::open(file);
  if (!module) return std::unexpected("cannot load the window: " + module.error().text);
  auto entry = module->symbol(kWindowModuleEntry);
  if (!entry) {
    return std::unexpected("cannot load the window: " + file.string() +
                           " is not the window module (" + entry.error().text + ")");
  }
  const auto other_build = [&] {
    return std::unexpected("cannot load the window: " + file.string() +
                           " belongs to another build of reelkeeper");
  };
  // A module from before the identity has none.
  auto identity = module->symbol(kWindowModuleIdentity);
  if (!identity) return other_build();
  // The identity symbol is the address of a `const char*`, so it is dereferenced once to reach the
  // string itself.
  const char* module_identity = *static_cast<const char* const*>(*identity);
  if (module_identity == nullptr || std::strcmp(module_identity, kBuildIdentity) != 0) {
    return other_build();
  }
  // The entry is called only after the identities matched, because its return type is a C++ layout
  // the two builds must share.
  const WindowModule* window = reinterpret_cast<WindowModuleEntry>(*entry)();
  if (window == nullptr || std::strcmp(window->version, RK_VERSION) != 0 ||
      window->state_size != sizeof(AppState) || window->context_size != sizeof(AppContext)) {
    return other_build();
  }
  // Never unloaded, not even at exit: GTK and WebKit keep threads that run the module's code.
  module->stay_loaded();
  // The front end wraps the module's plain function pointer, which stays callable only because the
  // module was kept loaded just above.
  return FrontEnd(window->run);
}

}  // namespace rk::shell
