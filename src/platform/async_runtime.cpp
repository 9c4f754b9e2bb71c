// SPDX-License-Identifier: MIT
#include "platform/async_runtime.hpp"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <thread>

namespace rk::platform {

namespace {

boost::asio::thread_pool& runtime_pool() {
  // Never destroyed: a task may still be waiting on a child when the process ends, and joining
  // it at exit would hold the exit up.
  static auto* pool =
      new boost::asio::thread_pool(std::max<std::size_t>(2, std::thread::hardware_concurrency()));
  return *pool;
}

}  // namespace

void spawn_task(std::function<void()> task) { boost::asio::post(runtime_pool(), std::move(task)); }

}  // namespace rk::platform
