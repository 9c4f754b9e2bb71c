// SPDX-License-Identifier: MIT
#pragma once

#include <glib-object.h>
#include <gtk/gtk.h>

#include <exception>
#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <type_traits>
#include <vector>

#include "commands/dispatch.hpp"
#include "core/json.hpp"

namespace rk::shell::gtk {

// GTK and WebKit are touched from the main loop only. The check stays in every build: a call from
// another thread names itself on standard error and aborts, because such a call corrupts GTK's
// state quietly and crashes much later somewhere else.
void remember_main_thread();  // right after GTK is initialised, on the thread that runs its loop
void require_main_thread(std::source_location where = std::source_location::current());

// Owns one reference of a GObject; released on the main loop only.
struct GObjectUnref {
  void operator()(gpointer object) const {
    require_main_thread();
    if (object != nullptr) g_object_unref(object);
  }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

// Runs `work` on the GTK main loop (at once when called there). Safe to call from any thread;
// `work` and what it holds are destroyed on the main loop too.
void on_main_loop(std::function<void()> work);

// An exception must not unwind through GLib's C frames, which would end the process. Every GTK
// callback and main-loop job runs its body through this: an exception is logged under `where`
// and `recover(what)` answers instead (a rejection for a request that waits on a reply).
void log_callback_failure(const char* where, const char* what) noexcept;

template <class Body, class Recover>
auto guard_callback(const char* where, Body&& body, Recover&& recover) noexcept
    -> decltype(body()) {
  using Result = decltype(body());
  const auto recover_from = [&](const char* what) noexcept -> Result {
    log_callback_failure(where, what);
    try {
      return recover(what);
    } catch (...) {
      log_callback_failure(where, "its recovery failed as well");
    }
    if constexpr (!std::is_void_v<Result>) return Result{};
  };
  try {
    return body();
  } catch (const std::exception& error) {
    return recover_from(error.what());
  } catch (...) {
    return recover_from("unknown exception");
  }
}

// Front-end commands of the window: dialogs and window queries. Each returns false when this
// shell does not provide the command, otherwise it replies (now or once the user answered).
struct WindowHandles {
  GtkWindow* window = nullptr;
  GtkWidget* web_view = nullptr;
  std::string label;
};
bool handle_dialog_command(const WindowHandles& handles, const std::string& key, const Json& args,
                           ReplyChannel reply);
bool handle_window_query(const WindowHandles& handles, const std::string& key, const Json& args,
                         ReplyChannel reply);

// The reply of a file chooser to the chosen paths (none when it was cancelled). A path that is not
// valid UTF-8 cannot travel as JSON text, so such a choice is rejected with a text that names the
// path lossily.
CommandReply chooser_reply(const std::vector<std::string>& paths, bool multiple);

}  // namespace rk::shell::gtk
