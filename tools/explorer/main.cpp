// SPDX-License-Identifier: MIT
// Stand-in for the file explorer: `explorer PATH` opens PATH with the desktop's file manager
// through xdg-open. The path travels as argv; nothing goes through a shell.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '\0') {
    std::fprintf(stderr, "usage: explorer PATH\n");
    return 1;
  }
  std::string target = argv[1];
  // xdg-open reads a leading "-" as an option and has no "--": name such a path relatively.
  if (target.front() == '-') target.insert(0, "./");
  std::vector<char*> args = {const_cast<char*>("xdg-open"), target.data(), nullptr};
  ::execvp(args[0], args.data());
  std::fprintf(stderr, "xdg-open: %s\n", std::strerror(errno));
  return 1;
}
