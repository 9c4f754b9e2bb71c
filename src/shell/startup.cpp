// SPDX-License-Identifier: MIT
#include "shell/startup.hpp"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "commands/app_state.hpp"
#include "platform/thread_info.hpp"
#include "platform/xdg.hpp"
#include "shell/browser_mode.hpp"
#include "shell/logging.hpp"

namespace rk::shell {
namespace {

// The stack size of the thread that builds the generated context, 8 MiB.
constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

// from_chars rejects an empty text, a sign or trailing characters, and values above 65535 are
// refused. For example, "8080x" and "70000" fail, while "0" is accepted.
std::expected<std::uint16_t, std::string> parse_port(std::string_view text) {
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > 65535) {
    return std::unexpected("invalid port: " + std::string(text));
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::string usage_text() {
  return "usage: reelkeeper [--browser [--port PORT]]\n"
         "  (no option)     open the window\n"
         "  --browser       serve the page on 127.0.0.1 instead and print its address\n"
         "  --port PORT     the port of browser mode (default: " +
         std::to_string(kDefaultBrowserPort) + ", or the next free one; 0: any free port)\n";
}

// Options may come in any order, and a later --port overrides an earlier one. --help does not stop
// parsing, so an unknown argument after it still fails.
std::expected<StartOptions, std::string> parse_arguments(std::span<const std::string_view> args) {
  StartOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--browser") {
      options.browser = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--port" || arg.starts_with("--port=")) {
      std::string_view value;
      if (arg == "--port") {
        if (i + 1 >= args.size()) return std::unexpected("--port needs a value");
        value = args[++i];
      } else {
        // Skips the 7 characters of "--port=", so "--port=" alone leaves an empty value that
        // parse_port rejects.
        value = arg.substr(7);
      }
      auto port = parse_port(value);
      if (!port) return std::unexpected(port.error());
      options.port = *port;
    } else {
      return std::unexpected("unknown argument: " + std::string(arg));
    }
  }
  // Checked after every argument is read, so "--port 1 --browser" is accepted.
  if (options.port && !options.browser) return std::unexpected("--port needs --browser");
  return options;
}

// Runs the body on a thread with the large stack. Exceptions are caught there and kept as text;
// `result` and `failure` are read once the call returns.
std::expected<AppContext, std::string> build_context_on_thread(std::function<AppContext()> body) {
  std::optional<AppContext> result;
  std::string failure;
  const auto ran = platform::run_on_new_thread(kContextStackSize, [&] {
    platform::set_current_thread_name("gen-app-context");
    try {
      result.emplace(body());
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown error";
    }
  });
  if (!ran) return std::unexpected("unable to create thread with 8MiB stack: " + ran.error().text);
  // An empty result means the body threw.
  if (!result) {
    return std::unexpected("failed to create the generated application context: " + failure);
  }
  return std::move(*result);
}

// The logs directory is the XDG state home, then the application's identifier, then "logs".
std::filesystem::path log_directory(const std::string& identifier) {
  return platform::xdg_state_home() / identifier / "logs";
}

// Creates the state, then the context, then logging, which needs the identity from the context.
// Failures before logging starts are reported only on standard error.
int run(const StartOptions& options, const StartupHooks& hooks) {
  std::unique_ptr<AppState> state = create_app_state();

  auto context = build_context_on_thread(hooks.context_body);
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    return kStartupFailure;
  }

  // The shell starts its facilities once the context names the application.
  const Identity& identity = context->config.identity;
  // The log file is named after the product, with ".log" appended.
  setup_logging(
      {log_directory(identity.identifier), identity.product_name + ".log", kMaxLogFileSize});

  // A hook left empty means this build lacks that front end.
  const FrontEnd& front_end = options.browser ? hooks.browser : hooks.window;
  if (!front_end) {
    std::fprintf(stderr, "error while running reelkeeper: this build has no %s\n",
                 options.browser ? "browser mode" : "window");
    return kStartupFailure;
  }
  // Once the front end runs, the state and the context live as long as the process: a scan may
  // still be running on the command thread when the window closes.
  // (The process ends with _Exit, so these are never destroyed while a command runs.)
  static std::vector<std::unique_ptr<AppState>> kept_states;
  // These static vectors are never cleared, so the references taken below stay valid for the rest
  // of the process.
  static std::vector<std::unique_ptr<AppContext>> kept_contexts;
  AppState& kept_state = *kept_states.emplace_back(std::move(state));
  const AppContext& kept_context =
      *kept_contexts.emplace_back(std::make_unique<AppContext>(std::move(*context)));
  std::expected<int, std::string> result;
  // Only std::exception is turned into an error result here.
  try {
    result = front_end(kept_state, kept_context);
  } catch (const std::exception& e) {
    result = std::unexpected(std::string(e.what()));
  }
  if (!result) {
    std::fprintf(stderr, "error while running reelkeeper: %s\n", result.error().c_str());
    return kStartupFailure;
  }
  // The front end's exit code is returned unchanged.
  return *result;
}

}  // namespace rk::shell
