// SPDX-License-Identifier: MIT
// The read-only window and web-view queries that GTK can answer, plus the two toggles the
// permission set grants. Sizes and positions are physical pixels, as the page's libraries expect.
#include <webkit2/webkit2.h>

#include "shell/gtk/gtk_support.hpp"

namespace rk::shell::gtk {
namespace {

// Converts the monitor's logical geometry to physical pixels using that monitor's own scale
// factor. For example, a 1920×1080 area at scale 2 reports 3840×2160. A null monitor becomes JSON
// null, and a monitor without a model gives a null "name".
Json monitor_json(GdkMonitor* monitor) {
  if (monitor == nullptr) return nullptr;
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return Json{{"name", model != nullptr ? Json(model) : Json(nullptr)},
              {"size", {{"width", area.width * scale}, {"height", area.height * scale}}},
              {"position", {{"x", area.x * scale}, {"y", area.y * scale}}},
              {"scaleFactor", scale}};
}

// Until the window is realised it has no GdkWindow, so the state is empty and every state flag
// below reads false.
GdkWindowState window_state(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk != nullptr ? gdk_window_get_state(gdk) : GdkWindowState{};
}

// Returns nullopt for any key it does not handle, so the caller can route that command elsewhere.
// Each handled key yields a value, and the two toggles yield null.
std::optional<Json> answer(const WindowHandles& handles, const std::string& key, const Json& args) {
  GtkWindow* window = handles.window;
  GtkWidget* widget = GTK_WIDGET(window);
  // Every window size and position is multiplied by the window's scale factor. Monitor values use
  // each monitor's own factor instead.
  const int scale = gtk_widget_get_scale_factor(widget);
  GdkDisplay* display = gtk_widget_get_display(widget);
  const auto size_json = [scale](int width, int height) {
    return Json{{"width", width * scale}, {"height", height * scale}};
  };

  // Only one window exists, so the list holds just its label.
  if (key == "plugin:window|get_all_windows") return Json::array({handles.label});
  if (key == "plugin:window|title") return Json(gtk_window_get_title(window));
  if (key == "plugin:window|scale_factor") return Json(scale);
  // The inner size is the web view's allocation rather than the window's size.
  if (key == "plugin:window|inner_size") {
    return size_json(gtk_widget_get_allocated_width(handles.web_view),
                     gtk_widget_get_allocated_height(handles.web_view));
  }
  if (key == "plugin:window|outer_size") {
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    return size_json(width, height);
  }
  // Both positions come from the same GTK call, so inner and outer position are always equal.
  if (key == "plugin:window|inner_position" || key == "plugin:window|outer_position") {
    int x = 0, y = 0;
    gtk_window_get_position(window, &x, &y);
    return Json{{"x", x * scale}, {"y", y * scale}};
  }
  // The state is read once here and shared by the flag queries and the maximize toggle below.
  const GdkWindowState state = window_state(window);
  if (key == "plugin:window|is_fullscreen") return Json((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  if (key == "plugin:window|is_maximized") return Json((state & GDK_WINDOW_STATE_MAXIMIZED) != 0);
  if (key == "plugin:window|is_minimized") return Json((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  if (key == "plugin:window|is_focused") return Json(gtk_window_is_active(window) != 0);
  if (key == "plugin:window|is_decorated") return Json(gtk_window_get_decorated(window) != 0);
  if (key == "plugin:window|is_resizable") return Json(gtk_window_get_resizable(window) != 0);
  if (key == "plugin:window|is_visible") return Json(gtk_widget_get_visible(widget) != 0);
  if (key == "plugin:window|is_enabled") return Json(gtk_widget_get_sensitive(widget) != 0);
  if (key == "plugin:window|is_closable") return Json(gtk_window_get_deletable(window) != 0);
  // GTK 3 offers no way to withhold these buttons; the window keeps both.
  if (key == "plugin:window|is_maximizable" || key == "plugin:window|is_minimizable") {
    return Json(true);
  }
  if (key == "plugin:window|is_always_on_top") return Json((state & GDK_WINDOW_STATE_ABOVE) != 0);
  // Reports the GTK setting for preferring a dark theme, read from the default settings object.
  if (key == "plugin:window|theme") {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return Json(dark ? "dark" : "light");
  }
  if (key == "plugin:window|current_monitor") {
    GdkWindow* gdk = gtk_widget_get_window(widget);
    return gdk != nullptr ? monitor_json(gdk_display_get_monitor_at_window(display, gdk))
                          : Json(nullptr);
  }
  if (key == "plugin:window|primary_monitor") {
    return monitor_json(gdk_display_get_primary_monitor(display));
  }
  // Holds one entry per monitor, in the display's index order.
  if (key == "plugin:window|available_monitors") {
    Json monitors = Json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      monitors.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    }
    return monitors;
  }
  // The point arrives in physical pixels and is divided by the scale to get GDK's logical
  // coordinates. For example, x = 3000 at scale 2 looks up x = 1500. Arguments that are missing or
  // not an object give the point (0, 0).
  if (key == "plugin:window|monitor_from_point") {
    const double x = args.is_object() ? args.value("x", 0.0) : 0.0;
    const double y = args.is_object() ? args.value("y", 0.0) : 0.0;
    return monitor_json(gdk_display_get_monitor_at_point(display, static_cast<int>(x / scale),
                                                         static_cast<int>(y / scale)));
  }
  // Without a seat or pointer device the position stays (0, 0).
  if (key == "plugin:window|cursor_position") {
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    int x = 0, y = 0;
    if (pointer != nullptr) gdk_device_get_position(pointer, nullptr, &x, &y);
    return Json{{"x", x * scale}, {"y", y * scale}};
  }
  // Decides from the state read above, so a window that is not yet realised is always maximized.
  if (key == "plugin:window|internal_toggle_maximize") {
    if (state & GDK_WINDOW_STATE_MAXIMIZED) {
      gtk_window_unmaximize(window);
    } else {
      gtk_window_maximize(window);
    }
    return Json(nullptr);
  }

  if (key == "plugin:webview|get_all_webviews") {
    return Json::array({Json{{"label", handles.label}, {"windowLabel", handles.label}}});
  }
  // The web view is reported at the origin of its window.
  if (key == "plugin:webview|webview_position") return Json{{"x", 0}, {"y", 0}};
  if (key == "plugin:webview|webview_size") {
    return size_json(gtk_widget_get_allocated_width(handles.web_view),
                     gtk_widget_get_allocated_height(handles.web_view));
  }
  // The inspector has a web view of its own only while it is open, so this opens a closed
  // inspector and closes an open one.
  if (key == "plugin:webview|internal_toggle_devtools") {
    WebKitWebInspector* inspector =
        webkit_web_view_get_inspector(WEBKIT_WEB_VIEW(handles.web_view));
    if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
      webkit_web_inspector_close(inspector);
    } else {
      webkit_web_inspector_show(inspector);
    }
    return Json(nullptr);
  }
  return std::nullopt;
}

}  // namespace

// Must run on the main thread because it calls GTK. Replies only for handled keys; false tells the
// caller that nothing was sent.
bool handle_window_query(const WindowHandles& handles, const std::string& key, const Json& args,
                         ReplyChannel reply) {
  require_main_thread();
  std::optional<Json> result = answer(handles, key, args);
  if (!result) return false;
  reply(value_reply(*result));
  return true;
}

}  // namespace rk::shell::gtk
