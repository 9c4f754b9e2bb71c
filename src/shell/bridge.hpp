// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "commands/dispatch.hpp"
#include "core/json.hpp"
#include "shell/context.hpp"
#include "shell/permissions.hpp"

namespace rk::shell {

// Who sent a request: the kind of page and the label of its window.
struct Caller {
  Origin origin = Origin::Local;
  std::string window_label;
};

// The part of the shell commands that depends on the front end (native dialogs, window
// queries). Given the command key ("plugin:dialog|open") and the arguments, it either replies
// (now or later) and returns true, or returns false when this front end does not provide it.
using PluginHandler =
    std::function<bool(const std::string& key, const Json& args, ReplyChannel reply)>;

// The text of a rejected call of a granted shell command that this front end does not provide.
std::string not_provided_text(const std::string& key);

// How deep a message of the page may nest. Far beyond any real argument, and shallow enough that
// no code that walks or copies a value recursively can run out of stack on one.
inline constexpr std::size_t kMaxMessageDepth = 512;

// The rejection of a message nested deeper than kMaxMessageDepth.
std::string too_deep_text();

// Routes the page's requests; shared by the window and browser mode. "plugin:" names are
// checked against the permission tables and answered by the shell; the commands that
// `answers_at_once` names go to `dispatch_command` on the submitting thread; every other name
// goes to it on one command thread, one request at a time in the order of `submit`, so the
// front end's own thread stays free while a scan runs. Replies may arrive on any thread;
// the front end hands them to its own thread when it needs to.
class CommandBridge {
 public:
  CommandBridge(AppState& state, const AppContext& context, PluginHandler plugins);
  ~CommandBridge();  // answers what is queued, then stops the command thread
  CommandBridge(const CommandBridge&) = delete;
  CommandBridge& operator=(const CommandBridge&) = delete;

  void submit(std::string name, CommandArgs args, const Caller& caller, ReplyChannel reply);

 private:
  struct Request {
    std::string name;
    CommandArgs args;
    ReplyChannel reply;
  };

  void submit_shell_command(const std::string& name, const CommandArgs& args, const Caller& caller,
                            ReplyChannel reply);
  void command_loop();
  // Dispatches one application command and answers it exactly once, whatever it throws.
  void run_command(const std::string& name, CommandArgs args, ReplyChannel channel);

  AppState& state_;
  const AppContext& context_;
  PluginHandler plugins_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Request> queue_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace rk::shell
