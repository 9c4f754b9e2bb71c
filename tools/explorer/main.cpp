// SPDX-License-Identifier: MIT
// Stand-in for the file explorer: `explorer PATH` opens PATH with the desktop's file manager
// through xdg-open. The path travels as argv; nothing goes through a shell.
#include <cstdio>

#include "common/xdg_open.hpp"

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '\0') {
    std::fprintf(stderr, "usage: explorer PATH\n");
    return 1;
  }
  return rk::tools::exec_xdg_open(argv[1], "\n");
}
