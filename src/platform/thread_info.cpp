// SPDX-License-Identifier: MIT
#include "platform/thread_info.hpp"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>

namespace rk::platform {

namespace {

// New threads start with the main thread's name, so that name says nothing about the thread.
const std::string& process_name() {
  static const std::string name = [] {
    std::ifstream comm("/proc/" + std::to_string(::getpid()) + "/comm");
    std::string text;
    std::getline(comm, text);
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
