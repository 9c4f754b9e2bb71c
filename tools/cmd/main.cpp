// SPDX-License-Identifier: MIT
// Stand-in for the command interpreter's two uses by reelkeeper:
//   cmd /C vol [C:]         prints the volume lines, the serial made from the id of "/"
//   cmd /C start "" PATH    opens PATH with xdg-open
// Arguments arrive as argv and reach xdg-open as argv; nothing goes through a shell.
#include <sys/statvfs.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/xdg_open.hpp"

namespace {

bool same_word(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Only drive C exists: no Linux path carries a drive letter, and "/" stands for it.
int vol(const std::vector<std::string_view>& args) {
  if (args.size() > 1) {
    std::fprintf(stderr, "The syntax of the command is incorrect.\r\n");
    return 1;
  }
  if (!args.empty()) {
    std::string_view drive = args[0];
    if (drive.size() == 3 && (drive[2] == '\\' || drive[2] == '/')) drive.remove_suffix(1);
    if (!same_word(drive, "C:")) {
      std::fprintf(stderr, "The system cannot find the path specified.\r\n");
      return 1;
    }
  }
  struct statvfs info {};
  if (::statvfs("/", &info) != 0) {
    std::fprintf(stderr, "The device is not ready.\r\n");
    return 1;
  }
  const auto id = static_cast<unsigned>(info.f_fsid & 0xffffffffUL);
  std::printf(" Volume in drive C has no label.\r\n");
  std::printf(" Volume Serial Number is %04X-%04X\r\n", id >> 16, id & 0xffffU);
  return 0;
}

std::string_view unquoted(std::string_view text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text.remove_prefix(1);
    text.remove_suffix(1);
  }
  return text;
}

// start ["title"] PATH: a first argument that is empty or quoted is the window title.
int start(const std::vector<std::string_view>& args) {
  std::size_t at = 0;
  if (args.size() >= 2 && (args[0].empty() || args[0].front() == '"')) at = 1;
  if (at >= args.size()) {
    std::fprintf(stderr, "start: no file to open\r\n");
    return 1;
  }
  const std::string target(unquoted(args[at]));
  if (target.empty()) {
    std::fprintf(stderr, "start: no file to open\r\n");
    return 1;
  }
  return rk::tools::exec_xdg_open(target, "\r\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty() || !same_word(args[0], "/C")) {
    std::fprintf(stderr, "usage: cmd /C vol [C:] | cmd /C start \"\" PATH\r\n");
    return 1;
  }
  if (args.size() < 2) return 0;
  const std::string_view verb = args[1];
  const std::vector<std::string_view> rest(args.begin() + 2, args.end());
  if (same_word(verb, "vol")) return vol(rest);
  if (same_word(verb, "start")) return start(rest);
  std::fprintf(stderr, "'%.*s' is not recognized as an internal or external command,\r\n",
               static_cast<int>(verb.size()), verb.data());
  return 1;
}
