// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.hpp"

namespace rk {

struct AppState;

// What the page receives for one request: on success `body` is the reply value as compact JSON
// text (records keep their key order); on failure `body` is the rejection text itself, not
// JSON-encoded.
struct CommandReply {
  bool ok = false;
  std::string body;
};

// A reply of `value`, written as every reply to the page is (json_text); a text in it that is
// not valid UTF-8 makes it a rejection "JSON error: ..." instead.
CommandReply value_reply(const Json& value);

// Called exactly once per handled request, possibly from another thread than the caller's.
using ReplyChannel = std::function<void(CommandReply)>;

// The arguments as delivered: a JSON value (the page sends an object) or a raw byte body.
using Bytes = std::vector<std::uint8_t>;
using CommandArgs = std::variant<Json, Bytes>;

// Matches `name` against the application's 19 commands and answers through `reply`. Synchronous
// commands are answered before this returns; "rescan_directory" and "open_folder" are answered
// later from a worker of the asynchronous runtime. Returns false, without replying, for any
// other name: the caller then rejects with "Command NAME not found".
bool dispatch_command(AppState& state, const std::string& name, CommandArgs args,
                      ReplyChannel reply);

// True for the commands that take no lock and never block ("get_scan_progress"): a caller that
// runs commands one at a time may dispatch these at once instead of queuing them behind a scan.
bool answers_at_once(std::string_view name);

}  // namespace rk
