// SPDX-License-Identifier: MIT
// Prints every open descriptor above 2 with what it refers to, one "N TARGET" line each, and
// nothing when the process holds only its standard streams.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) {
    std::perror("fd-report: /proc/self/fd");
    return 2;
  }
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd <= 2 || fd == own) continue;
    char target[4096];
    const ssize_t length = ::readlinkat(own, entry->d_name, target, sizeof target - 1);
    target[length < 0 ? 0 : length] = '\0';
    std::printf("%ld %s\n", fd, target);
  }
  ::closedir(dir);
  return 0;
}
