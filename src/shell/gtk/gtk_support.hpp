// SPDX-License-Identifier: MIT
#pragma once

#include <glib-object.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <source_location>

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

}  // namespace rk::shell::gtk
