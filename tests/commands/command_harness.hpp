// SPDX-License-Identifier: MIT
// Calls commands the way the shell does: through dispatch_command, waiting for the one reply.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "commands/app_state.hpp"
#include "commands/dispatch.hpp"
#include "core/json.hpp"

namespace rk::test {

struct Reply {
  bool handled = false;
  bool ok = false;
  std::string body;  // compact JSON on success, the rejection text on failure

  Json json() const { return Json::parse(body); }
};

inline std::ostream& operator<<(std::ostream& out, const Reply& reply) {
  return out << (reply.ok ? "ok " : "rejected ") << reply.body;
}

// A request in flight; `wait` gives its reply (or fails the test after a generous bound).
class PendingCall {
 public:
  PendingCall(AppState& state, const std::string& name, CommandArgs args)
      : replies_(std::make_shared<std::atomic<int>>(0)) {
    auto promise = std::make_shared<std::promise<CommandReply>>();
    future_ = promise->get_future();
    handled_ = dispatch_command(state, name, std::move(args),
                                [promise, replies = replies_](CommandReply reply) {
                                  if (replies->fetch_add(1) == 0) {
                                    promise->set_value(std::move(reply));
                                  }
                                });
  }

  bool handled() const { return handled_; }
  bool ready() const {
    return future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }
  int reply_count() const { return replies_->load(); }

  Reply wait(std::chrono::seconds bound = std::chrono::seconds(60)) {
    Reply reply;
    reply.handled = handled_;
    if (!handled_) {
      return reply;
    }
    if (future_.wait_for(bound) != std::future_status::ready) {
      ADD_FAILURE() << "no reply within " << bound.count() << " s";
      return reply;
    }
    CommandReply answer = future_.get();
    reply.ok = answer.ok;
    reply.body = std::move(answer.body);
    return reply;
  }

 private:
  std::shared_ptr<std::atomic<int>> replies_;
  std::future<CommandReply> future_;
  bool handled_ = false;
};

inline Reply call(AppState& state, const std::string& name, CommandArgs args = Json::object()) {
  PendingCall pending(state, name, std::move(args));
  Reply reply = pending.wait();
  EXPECT_LE(pending.reply_count(), 1) << name << " replied more than once";
  return reply;
}

// Leaves the registry's mutex poisoned, as a holder that ends by an exception does.
template <class T>
void poison(Guarded<T>& guarded) {
  try {
    auto handle = guarded.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
}

}  // namespace rk::test
