// SPDX-License-Identifier: MIT
#pragma once

#include <glib-object.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <thread>

#include "commands/dispatch.hpp"
#include "core/json.hpp"

namespace rk::shell::gtk {

// Owns one reference of a GObject.
struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

// GTK is touched from its main loop only; debug builds check it.
void remember_main_thread();
void assert_main_thread();

// Runs `work` on the GTK main loop (at once when called there).
void on_main_loop(std::function<void()> work);

// A reply channel whose answers are handed to the main loop before `reply` runs.
ReplyChannel reply_on_main_loop(ReplyChannel reply);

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
