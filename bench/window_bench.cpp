// SPDX-License-Identifier: MIT
// The real window with the real page, plus a script of the caller's that runs in the page before
// the page's own scripts and reports through the page's console (written to standard error). The
// folder chooser, which a benchmark cannot click, answers with the folder given.
//
//   window_bench --script FILE [--folder PATH]
#include <gtk/gtk.h>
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

namespace {

// The window takes no script of a caller's: the script goes into the page through the web view's
// own content manager, from the moment the view is shown. That is in the same turn of the main
// loop that starts its first load, before anything of the page has been served, so the first
// document already runs the script.
gboolean add_script_to_shown_view(GSignalInvocationHint*, guint, const GValue* params,
                                  gpointer data) {
  GObject* widget = G_OBJECT(g_value_get_object(&params[0]));
  if (!WEBKIT_IS_WEB_VIEW(widget)) return TRUE;
  WebKitUserScript* script = webkit_user_script_new(
      static_cast<const std::string*>(data)->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(
      webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(widget)), script);
  webkit_user_script_unref(script);
  return FALSE;  // once: the hook goes
}

}  // namespace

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
  std::string script(std::istreambuf_iterator<char>(in), {});
  // The window initialises GTK itself; this earlier call is the one that finds out whether there
  // is a display, and lets the hook below be set on a class that exists.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "window_bench: cannot open the display\n");
    return 101;
  }
  g_type_class_ref(GTK_TYPE_WIDGET);
  g_signal_add_emission_hook(g_signal_lookup("show", GTK_TYPE_WIDGET), 0, add_script_to_shown_view,
                             &script, nullptr);
  rk::shell::gtk::WindowOptions options;
  options.page_console_to_stderr = true;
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
