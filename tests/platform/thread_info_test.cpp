// SPDX-License-Identifier: MIT
#include "platform/thread_info.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>

namespace rk::platform {
namespace {

// Returns 0 when the calling thread's attributes cannot be read, which makes every stack-size
// check below fail.
std::size_t own_stack_size() {
  pthread_attr_t attributes;
  std::size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
  pthread_attr_getstacksize(&attributes, &size);
  pthread_attr_destroy(&attributes);
  return size;
}

// Names are set on a new thread; the kernel keeps 15 bytes plus a terminator, so a 20-byte name is
// cut to 15.
TEST(ThreadName, IsSetForTheCallingThreadOnlyAndCutToWhatTheKernelKeeps) {
  const auto before = current_thread_name();
  struct Case {
    const char* given;
    const char* kept;
  } cases[] = {
      {"rk-commands", "rk-commands"},
      {"gen-app-context", "gen-app-context"},  // exactly the 15 bytes kept
      {"a-name-of-twenty-one", "a-name-of-twent"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> seen;
    std::thread([&] {
      set_current_thread_name(c.given);
      seen = current_thread_name();
    }).join();
    EXPECT_EQ(seen, c.kept) << c.given;
  }
  // The calling thread's own name must not have changed.
  EXPECT_EQ(current_thread_name(), before);
}

TEST(NewThread, RunsTheBodyOnAnotherThreadWithTheStackAskedForAndWaitsForIt) {
  // Requested stacks of 1, 8 and 32 MiB.
  for (const std::size_t stack :
       {std::size_t{1} << 20, std::size_t{8} << 20, std::size_t{32} << 20}) {
    std::uint64_t thread = current_thread_id();
    std::size_t size = 0;
    const auto ran = run_on_new_thread(stack, [&] {
      thread = current_thread_id();
      size = own_stack_size();
    });
    ASSERT_TRUE(ran.has_value()) << ran.error().text;
    // Written by the body before the call returned: the call waited for the thread's end.
    EXPECT_NE(thread, current_thread_id()) << stack;
    // At least the requested size, since the system may round the stack up.
    EXPECT_GE(size, stack);
  }
}

// A one-byte stack is rejected with EINVAL before the thread starts, so the body never runs.
TEST(NewThread, AStackTooSmallForAnyThreadFailsWithTheSystemTextAndRunsNothing) {
  bool ran_body = false;
  const auto ran = run_on_new_thread(1, [&] { ran_body = true; });
  ASSERT_FALSE(ran.has_value());
  EXPECT_EQ(ran.error().text, "Invalid argument (os error 22)");
  EXPECT_FALSE(ran_body);
}

}  // namespace
}  // namespace rk::platform
