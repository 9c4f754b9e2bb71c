// SPDX-License-Identifier: MIT
#include "shell/bridge.hpp"

#include <atomic>
#include <exception>
#include <memory>
#include <utility>

#include "platform/thread_info.hpp"
#include "shell/logging.hpp"

namespace rk::shell {
namespace {

CommandReply error_reply(std::string text) { return {false, std::move(text)}; }

// Makes sure a request is answered exactly once, even when a handler throws after replying or
// forgets to reply.
ReplyChannel once(ReplyChannel reply, std::shared_ptr<std::atomic<bool>> sent) {
  return [reply = std::move(reply), sent = std::move(sent)](CommandReply answer) {
    if (!sent->exchange(true)) reply(std::move(answer));
  };
}

}  // namespace

std::string not_provided_text(const std::string& key) {
  return "Command " + key + " is not provided by this shell";
}

std::string too_deep_text() {
  return "invalid bridge message: nested deeper than " + std::to_string(kMaxMessageDepth) +
         " levels";
}

CommandBridge::CommandBridge(AppState& state, const AppContext& context, PluginHandler plugins)
    : state_(state), context_(context), plugins_(std::move(plugins)) {
  worker_ = std::thread([this] { command_loop(); });
}

CommandBridge::~CommandBridge() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void CommandBridge::submit(std::string name, CommandArgs args, const Caller& caller,
                           ReplyChannel reply) {
  if (name.starts_with("plugin:")) {
    submit_shell_command(name, args, caller, std::move(reply));
    return;
  }
  if (answers_at_once(name)) {
    // It reads no registry, so it answers while a scan holds the locks and the command thread
    // waits for that scan.
    run_command(name, std::move(args), std::move(reply));
    return;
  }
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({std::move(name), std::move(args), std::move(reply)});
  }
  wake_.notify_one();
}

void CommandBridge::submit_shell_command(const std::string& name, const CommandArgs& args,
                                         const Caller& caller, ReplyChannel reply) {
  if (!is_allowed(context_.permissions, name, caller.origin, caller.window_label)) {
    reply(error_reply("Command " + name + " not allowed by ACL"));
    return;
  }
  const Identity& identity = context_.config.identity;
  if (name == "plugin:app|version") return reply(value_reply(identity.version));
  if (name == "plugin:app|name") return reply(value_reply(identity.product_name));
  if (name == "plugin:app|identifier") return reply(value_reply(identity.identifier));
  if (name == "plugin:app|shell_version") return reply(value_reply(RK_VERSION));
  // Not running from an installation package of a known kind.
  if (name == "plugin:app|package_kind") return reply(value_reply(nullptr));

  const Json* json_args = std::get_if<Json>(&args);
  static const Json kEmpty = Json::object();
  auto sent = std::make_shared<std::atomic<bool>>(false);
  ReplyChannel guarded = once(std::move(reply), sent);
  bool provided = false;
  try {
    provided = plugins_ && plugins_(name, json_args != nullptr ? *json_args : kEmpty, guarded);
  } catch (const std::exception& e) {
    guarded(error_reply(name + " failed: " + e.what()));
    return;
  } catch (...) {
    guarded(error_reply(name + " failed"));
    return;
  }
  if (!provided) guarded(error_reply(not_provided_text(name)));
}

void CommandBridge::command_loop() {
  platform::set_current_thread_name("rk-commands");
  for (;;) {
    Request request;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      request = std::move(queue_.front());
      queue_.pop_front();
    }
    run_command(request.name, std::move(request.args), std::move(request.reply));
  }
}

void CommandBridge::run_command(const std::string& name, CommandArgs args, ReplyChannel channel) {
  auto sent = std::make_shared<std::atomic<bool>>(false);
  ReplyChannel reply = once(std::move(channel), sent);
  try {
    if (!dispatch_command(state_, name, std::move(args), reply)) {
      reply(error_reply("Command " + name + " not found"));
    }
  } catch (const std::exception& e) {
    // The dispatcher answers every failure itself; this only keeps the page from waiting
    // forever on a fault.
    log_target("reelkeeper::bridge")->error("command {} failed: {}", name, e.what());
    reply(error_reply(e.what()));
  } catch (...) {
    // A value that is no std::exception would otherwise end this thread, and with it every
    // later command.
    log_target("reelkeeper::bridge")->error("command {} failed", name);
    reply(error_reply("internal error"));
  }
}

}  // namespace rk::shell
