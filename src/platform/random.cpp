// SPDX-License-Identifier: MIT
#include "platform/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/app_error.hpp"

namespace rk::platform {

void secure_random_bytes(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Ids made from anything weaker could collide; better to stop than to hand them out.
      std::fprintf(stderr, "getrandom failed: %s\n", system_error_text(errno).c_str());
      std::abort();
    }
    filled += static_cast<std::size_t>(got);
  }
}

}  // namespace rk::platform
