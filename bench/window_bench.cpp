// SPDX-License-Identifier: MIT
// The real window with the real page, plus a script of the caller's that runs in the page before
// the page's own scripts and reports through the page's console (written to standard error).
//
//   window_bench --script FILE
#include <spdlog/spdlog.h>
#include <webkit2/webkit2.h>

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
#include "window/shown_web_view.hpp"

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::signal(SIGPIPE, SIG_IGN);
  std::string script_file;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string_view(argv[i]) == "--script") script_file = argv[i + 1];
  }
  std::ifstream in(script_file);
  if (script_file.empty() || !in) {
    std::fprintf(stderr, "usage: window_bench --script FILE\n");
    return 2;
  }
  const std::string script(std::istreambuf_iterator<char>(in), {});
  // The window takes no script of a caller's: the script goes into the page through the web
  // view's own content manager, in time for the first document.
  const bool shown = rk::test::on_each_shown_web_view([&script](WebKitWebView* view) {
    rk::test::write_page_console_to_stderr(view);
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view),
                                           user_script);
    webkit_user_script_unref(user_script);
  });
  if (!shown) {
    std::fprintf(stderr, "window_bench: cannot open the display\n");
    return 101;
  }

  rk::shell::AppContext context = rk::shell::build_context();
  rk::shell::setup_logging({rk::shell::log_directory(context.config.identity.identifier),
                            "reelkeeper.log", rk::shell::kMaxLogFileSize, true});
  auto state = rk::create_app_state();
  auto result = rk::shell::gtk::run_window(*state, context);
  spdlog::shutdown();
  std::fflush(nullptr);
  std::_Exit(result ? *result : 101);
}
