// SPDX-License-Identifier: MIT
#include "platform/gpu.hpp"

#include <unistd.h>

#include <system_error>

namespace rk::platform {

bool has_gpu_render_node(const std::filesystem::path& dri_dir) {
  std::error_code error;
  // A directory that cannot be opened, or an entry that cannot be read, ends the loop with false
  // rather than throwing.
  for (std::filesystem::directory_iterator it(dri_dir, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    // access checks against the real user and group ids.
    if (name.starts_with("renderD") && ::access(it->path().c_str(), R_OK | W_OK) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace rk::platform
