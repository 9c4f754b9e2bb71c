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

// The attributes of a thread about to be created, released with the object.
class ThreadAttributes {
 public:
  ThreadAttributes() { ::pthread_attr_init(&value_); }
  ~ThreadAttributes() { ::pthread_attr_destroy(&value_); }
  ThreadAttributes(const ThreadAttributes&) = delete;
  ThreadAttributes& operator=(const ThreadAttributes&) = delete;

  pthread_attr_t* get() { return &value_; }

 private:
  pthread_attr_t value_;
};

void* run_body(void* body) noexcept {
  (*static_cast<const std::function<void()>*>(body))();
  return nullptr;
}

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
  // A new thread starts with the name of the thread that created it, most often the process's
  // name: on any thread but the main one, that name says nothing about the thread.
  if (name == process_name() && ::getpid() != static_cast<pid_t>(current_thread_id())) {
    return std::nullopt;
  }
  return name;
}

void set_current_thread_name(std::string_view name) {
  constexpr std::size_t kMaxNameBytes = 15;
  const std::string kept(name.substr(0, kMaxNameBytes));
  ::pthread_setname_np(::pthread_self(), kept.c_str());
}

Result<void> run_on_new_thread(std::size_t stack_size, const std::function<void()>& body) {
  pthread_t thread{};
  {
    ThreadAttributes attributes;
    int error = ::pthread_attr_setstacksize(attributes.get(), stack_size);
    if (error == 0) {
      error = ::pthread_create(&thread, attributes.get(), run_body,
                               const_cast<std::function<void()>*>(&body));
    }
    if (error != 0) return std::unexpected(AppError::system(error));
  }
  ::pthread_join(thread, nullptr);
  return {};
}

}  // namespace rk::platform
