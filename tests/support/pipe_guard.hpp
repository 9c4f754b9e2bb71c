// SPDX-License-Identifier: MIT
// For tests about named pipes in the place of files: code that opened one the ordinary way
// would wait for the other end for good.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

namespace rk::test {

// Runs `work` on another thread and returns its result. When it has not ended after `bound`,
// the test fails, and both ends of `pipe` are opened and closed once, which releases an open
// that waits for a reader or a writer, so that the test still comes to an end.
template <class Work>
auto run_past_pipe(const std::filesystem::path& pipe, Work work,
                   std::chrono::seconds bound = std::chrono::seconds(10)) {
  auto running = std::async(std::launch::async, std::move(work));
  if (running.wait_for(bound) != std::future_status::ready) {
    ADD_FAILURE() << "still waiting on " << pipe << " after " << bound.count() << " s";
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    if (reader >= 0) ::close(reader);
  }
  return running.get();
}

}  // namespace rk::test
