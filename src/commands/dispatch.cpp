// SPDX-License-Identifier: MIT
#include "commands/dispatch.hpp"

#include <concepts>
#include <exception>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "commands/app_state.hpp"
#include "commands/args.hpp"
#include "commands/media_commands.hpp"
#include "commands/root_folder_commands.hpp"
#include "commands/scan_commands.hpp"
#include "commands/system_commands.hpp"
#include "core/json_text.hpp"
#include "platform/async_runtime.hpp"

namespace rk {

namespace {

// ---- reply values -------------------------------------------------------------------------

Result<Json> reply_json(const std::string& text) { return Json(text); }
Result<Json> reply_json(bool value) { return Json(value); }
Result<Json> reply_json(std::uint64_t value) { return Json(value); }

template <class T>
requires requires(const T& value) {
  { to_json(value) } -> std::same_as<Result<Json>>;
}
Result<Json> reply_json(const T& record) { return to_json(record); }

template <class T>
Result<Json> reply_json(const std::optional<T>& value) {
  if (!value) {
    return Json(nullptr);
  }
  return reply_json(*value);
}

template <class T>
Result<Json> reply_json(const std::vector<T>& values) {
  Json array = Json::array();
  for (const auto& value : values) {
    auto element = reply_json(value);
    if (!element) {
      return element;
    }
    array.push_back(std::move(*element));
  }
  return array;
}

CommandReply rejected(std::string text) { return CommandReply{false, std::move(text)}; }

CommandReply json_reply(Result<Json> value) {
  if (!value) {
    return rejected("JSON error: " + value.error().text);
  }
  return value_reply(*value);
}

template <class T>
CommandReply to_reply(CommandResult<T>&& result) {
  if (!result) {
    return rejected(std::move(result.error()));
  }
  if constexpr (std::is_void_v<T>) {
    return CommandReply{true, "null"};
  } else {
    return json_reply(reply_json(*result));
  }
}

// Takes the handler's arguments in order, then calls it, handing it the state first when it
// takes one. An argument error rejects before the handler runs.
template <class Handler, class... Specs>
CommandReply run_handler(AppState& state, const CommandArgs& args, std::string_view name,
                         Handler&& handler, Specs... specs) {
  auto taken = take_args(args, name, specs...);
  if (!taken) {
    return rejected(std::move(taken.error()));
  }
  return std::apply(
      [&](auto&&... values) {
        if constexpr (std::is_invocable_v<Handler, AppState&, decltype(values)...>) {
          return to_reply(handler(state, std::move(values)...));
        } else {
          return to_reply(handler(std::move(values)...));
        }
      },
      std::move(*taken));
}

// ---- the command table --------------------------------------------------------------------

// OnCaller: answered on the thread that dispatches it (the bridge's command thread, behind the
// commands before it). AsTask: on a worker of the asynchronous runtime. AtOnce: like OnCaller,
// and the bridge dispatches it on the submitting thread, queued behind nothing; only for
// handlers that take no lock and never block.
enum class Runs { OnCaller, AsTask, AtOnce };

struct Command {
  std::string_view name;
  Runs runs;
  CommandReply (*answer)(AppState&, const CommandArgs&, std::string_view name);
};

constexpr Command kCommands[] = {
    {"add_root_folder", Runs::OnCaller,
     [](AppState& s, const CommandArgs& a, std::string_view n) {
       return run_handler(s, a, n, add_root_folder, TextArg{"path"}, OptionalTextArg{"name"});
     }},
    {"add_root_folder_deterministic", Runs::OnCaller,
     [](AppState& s, const CommandArgs& a, std::string_view n) {
       return run_handler(s, a, n, add_root_folder_deterministic, TextArg{"path"},
                          OptionalTextArg{"name"});
     }},
    {"remove_root_folder", Runs::OnCaller,
     [](AppState& s, const CommandArgs& a, std::string_view n) {
       return run_handler(s, a, n, remove_root_folder, TextArg{"id"});
     }},
    {"get_root_folders", Runs::OnCaller,
     [](AppState& s, const CommandArgs& a, std::string_view n) {
       return run_handler(s, a, n, get_root_folders);
     }},
    {"get_volume_key", Runs::OnCaller,
     [](AppState& s, const CommandArgs& a, std::string_view n) {
       return run_handler(s, a, n, get_volume_key, TextArg{"rootId"});
     }},
    {"to_relative_path", Runs::OnCaller,
     [](AppState& s, const CommandArgs& a, std::string_view n) {
       return run_handler(s, a, n, to_relative_path, TextArg{"rootId"}, TextArg{"absolutePath"});
     }},
    {"get_absolute_path", Runs::OnCaller,
     [](AppState& s, const CommandArgs& a, std::string_view n) {
       return run_handler(s, a, n, get_absolute_path, TextArg{"relativePath"});
     }},
    {"scan_directory", Runs::OnCaller,
     [](AppState& s, const CommandArgs& a, std::string_view n) {
       return run_handler(s, a, n, scan_directory, TextArg{"rootId"});
     }},
    {"rescan_directory", Runs::AsTask,
     [](AppState& s, const CommandArgs& a, std::string_view n) {
       return run_handler(s, a, n, rescan_directory, TextArg{"rootId"});
     }},
    {"get_scan_progress", Runs::AtOnce,
     [](AppState& s, const CommandArgs& a, std::string_view n) {
       return run_handler(s, a, n, get_scan_progress);
     }},
    {"get_directory_tree", Runs::OnCaller,
     [](AppState& s, const CommandArgs& a, std::string_view n) {
       return run_handler(s, a, n, get_directory_tree, TextArg{"rootId"});
     }},
    {"get_video_info", Runs::OnCaller,
     [](AppState& s, const CommandArgs& a, std::string_view n) {
       return run_handler(s, a, n, get_video_info, TextArg{"videoPath"});
     }},
    {"get_cover_info", Runs::OnCaller,
     [](AppState& s, const CommandArgs& a, std::string_view n) {
       return run_handler(s, a, n, get_cover_info, TextArg{"coverPath"});
     }},
    {"find_cover_for_video", Runs::OnCaller,
     [](AppState& s, const CommandArgs& a, std::string_view n) {
       return run_handler(s, a, n, find_cover_for_video, TextArg{"videoPath"});
     }},
    {"read_image_as_base64", Runs::OnCaller,
     [](AppState& s, const CommandArgs& a, std::string_view n) {
       return run_handler(s, a, n, read_image_as_base64, TextArg{"imagePath"});
     }},
    {"check_file_exists", Runs::OnCaller,
     [](AppState& s, const CommandArgs& a, std::string_view n) {
       return run_handler(s, a, n, check_file_exists, TextArg{"path"});
     }},
    {"open_video", Runs::OnCaller,
     [](AppState& s, const CommandArgs& a, std::string_view n) {
       return run_handler(s, a, n, open_video, TextArg{"path"});
     }},
    {"open_folder", Runs::AsTask,
     [](AppState& s, const CommandArgs& a, std::string_view n) {
       return run_handler(s, a, n, open_folder, TextArg{"path"});
     }},
    {"execute_command", Runs::OnCaller,
     [](AppState& s, const CommandArgs& a, std::string_view n) {
       return run_handler(s, a, n, execute_command, TextArg{"command"}, TextListArg{"args"});
     }},
};

const Command* find_command(std::string_view name) {
  for (const Command& command : kCommands) {
    if (command.name == name) {
      return &command;
    }
  }
  return nullptr;
}

// The one boundary between a handler and its reply: every result and every stray exception
// becomes exactly one reply. An exception that left a held lock has poisoned that registry by
// the time it arrives here.
CommandReply answer(const Command& command, AppState& state, const CommandArgs& args) noexcept {
  try {
    return command.answer(state, args, command.name);
  } catch (const std::bad_alloc&) {
    return rejected("internal error: out of memory");
  } catch (const std::exception& error) {
    return rejected(std::string("internal error: ") + error.what());
  } catch (...) {
    return rejected("internal error");
  }
}

}  // namespace

CommandReply value_reply(const Json& value) {
  try {
    return CommandReply{true, json_text(value)};
  } catch (const Json::exception& error) {
    // A text that is not valid UTF-8 cannot be written.
    return rejected(std::string("JSON error: ") + error.what());
  }
}

bool answers_at_once(std::string_view name) {
  const Command* command = find_command(name);
  return command != nullptr && command->runs == Runs::AtOnce;
}

bool dispatch_command(AppState& state, const std::string& name, CommandArgs args,
                      ReplyChannel reply) {
  const Command* command = find_command(name);
  if (command == nullptr) {
    return false;
  }
  if (command->runs != Runs::AsTask) {
    reply(answer(*command, state, args));
    return true;
  }
  // The task takes its own arguments when it runs, so argument errors arrive from it too.
  platform::spawn_task([command, &state, args = std::move(args), reply = std::move(reply)] {
    CommandReply result = answer(*command, state, args);
    try {
      reply(std::move(result));
    } catch (...) {
      // Nothing is left to tell: the channel itself failed, and a worker must not die of it.
    }
  });
  return true;
}

}  // namespace rk
