// SPDX-License-Identifier: MIT
#include "core/console.hpp"

#include <cstdio>
#include <string>

namespace rk {

void print_line(std::string_view line) {
  std::string text(line);
  text += '\n';
  // One stdio call holds the stream's lock for the whole line.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace rk
