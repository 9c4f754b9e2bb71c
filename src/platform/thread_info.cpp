// SPDX-License-Identifier: MIT
#include "platform/thread_info.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/fd.hpp"

namespace rk::platform {

namespace {

// New threads start with the main thread's name, so that name says nothing about the thread.
const std::string& process_name() {
  // Read on the first call, from a pool thread while others may be starting children: the
  // descriptor is close-on-exec so that none of them inherits it.
  static const std::string name = [] {
    std::string text;
    const OwnedFd fd(::open("/proc/self/comm", O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return text;
    char buffer[64];
    ssize_t n;
    while ((n = ::read(fd.get(), buffer, sizeof buffer)) != 0) {
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      text.append(buffer, static_cast<std::size_t>(n));
    }
    if (const auto end = text.find('\n'); end != std::string::npos) text.resize(end);
    return text;
  }();
  return name;
}

}  // namespace

std::uint64_t current_thread_id() { return static_cast<std::uint64_t>(::syscall(SYS_gettid)); }

std::optional<std::string> current_thread_name() {
  char buffer[64] = {};
  if (::pthread_getname_np(::pthread_self(), buffer, sizeof buffer) != 0) return std::nullopt;
  std::string name = buffer;
  if (name.empty()) return std::nullopt;
  if (name == process_name() && ::getpid() != static_cast<pid_t>(current_thread_id())) {
    return std::nullopt;
  }
  return name;
}

}  // namespace rk::platform
