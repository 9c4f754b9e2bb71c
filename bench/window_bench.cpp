// SPDX-License-Identifier: MIT
// The real window with the real page, plus a script of the caller's that runs in the page before
// the page's own scripts and reports through the page's console (written to standard error). The
// folder chooser, which a benchmark cannot click, answers with the folder given.
//
//   window_bench --script FILE [--folder PATH]
#include <spdlog/spdlog.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "commands/app_state.hpp"
#include "shell/context.hpp"
#include "shell/gtk/window.hpp"
#include "shell/logging.hpp"
#include "shell/startup.hpp"

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::signal(SIGPIPE, SIG_IGN);
  std::string script_file;
  std::string folder;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view arg = argv[i];
    if (arg == "--script") {
      script_file = argv[i + 1];
    } else if (arg == "--folder") {
      folder = argv[i + 1];
    }
  }
  std::ifstream in(script_file);
  if (script_file.empty() || !in) {
    std::fprintf(stderr, "usage: window_bench --script FILE [--folder PATH]\n");
    return 2;
  }
  rk::shell::gtk::WindowOptions options;
  options.page_console_to_stderr = true;
  options.user_script.assign(std::istreambuf_iterator<char>(in), {});
  options.shell_commands = [folder](const std::string& key, const rk::Json&,
                                    rk::ReplyChannel reply) {
    if (key != "plugin:dialog|open" || folder.empty()) return false;
    reply({true, rk::Json(folder).dump()});
    return true;
  };

  rk::shell::AppContext context = rk::shell::build_context();
  rk::shell::setup_logging({rk::shell::log_directory(context.config.identity.identifier),
                            "reelkeeper.log", rk::shell::kMaxLogFileSize, true});
  auto state = rk::create_app_state();
  auto result = rk::shell::gtk::run_window(*state, context, std::move(options));
  spdlog::shutdown();
  std::fflush(nullptr);
  std::_Exit(result ? *result : 101);
}
