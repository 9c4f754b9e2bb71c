// SPDX-License-Identifier: MIT
#pragma once
// What a test or benchmark program adds to the real window without the window offering it: a call
// for each web view as it is shown. The window shows its view in the same turn of the main loop
// that starts the first load, before anything of the page has been served, so what the call sets
// on the view already holds for the first document. Header only, so that the window's probe
// programs and the window bench program share it without a library of their own.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <utility>

namespace rk::test {

using WebViewCall = std::function<void(WebKitWebView*)>;

namespace detail {

inline gboolean call_for_shown_view(GSignalInvocationHint*, guint, const GValue* params,
                                    gpointer data) {
  GObject* widget = G_OBJECT(g_value_get_object(&params[0]));
  // Once a view: a view shown again keeps what the first call gave it.
  constexpr const char* kCalled = "rk-test-shown-view-called";
  if (WEBKIT_IS_WEB_VIEW(widget) && g_object_get_data(widget, kCalled) == nullptr) {
    g_object_set_data(widget, kCalled, GINT_TO_POINTER(1));
    (*static_cast<const WebViewCall*>(data))(WEBKIT_WEB_VIEW(widget));
  }
  return TRUE;  // the hook stays for the views still to come
}

}  // namespace detail

// Calls `call` for each web view the process shows from now on. Initialises GTK, which the window
// does again without harm; false (and no hook) when GTK cannot be initialised, i.e. without a
// display.
inline bool on_each_shown_web_view(WebViewCall call) {
  if (!gtk_init_check(nullptr, nullptr)) return false;
  // The signal is looked up on the class, which exists only once something has asked for it.
  g_type_class_ref(GTK_TYPE_WIDGET);
  g_signal_add_emission_hook(g_signal_lookup("show", GTK_TYPE_WIDGET), 0,
                             detail::call_for_shown_view, new WebViewCall(std::move(call)),
                             [](gpointer p) { delete static_cast<WebViewCall*>(p); });
  return true;
}

// The page's console messages on standard error, where the test's script or the benchmark reads
// what the page saw. The application leaves them off: its standard error is kept for its own
// start-up failures.
inline void write_page_console_to_stderr(WebKitWebView* view) {
  webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view),
                                                              TRUE);
}

}  // namespace rk::test
