// SPDX-License-Identifier: MIT
// The application window: a GTK 3 window with one WebKitGTK web view that shows the page from the
// embedded assets over the application's own URI scheme and carries its commands through a
// script message handler.
#include "shell/gtk/window.hpp"

#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json_text.hpp"
#include "platform/gpu.hpp"
#include "platform/xdg.hpp"
#include "shell/assets.hpp"
#include "shell/bridge.hpp"
#include "shell/gtk/gtk_support.hpp"
#include "shell/gtk/page_replies.hpp"
#include "shell/logging.hpp"

namespace rk::shell::gtk {
namespace {

constexpr const char* kScheme = "reelkeeper";
constexpr const char* kHandlerName = "reelkeeper";
constexpr const char* kPageOrigin = "reelkeeper://app/";
// The smallest window in which the page's two panes still stand side by side with all their
// controls; the configuration names no minimum.
constexpr int kMinWindowWidth = 800;
constexpr int kMinWindowHeight = 600;

struct Window {
  const AppContext* context = nullptr;
  WindowHandles handles;
  PageReplies replies;
  std::unique_ptr<CommandBridge> bridge;
  std::shared_ptr<spdlog::logger> log = log_target("reelkeeper::window");
};

bool is_own_page(const char* uri) { return uri != nullptr && g_str_has_prefix(uri, kPageOrigin); }

void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* text) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, text);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  guard_callback(
      "serving a page request",
      [&] {
        require_main_thread();
        const auto* window = static_cast<const Window*>(data);
        const char* path = webkit_uri_scheme_request_get_path(request);
        auto asset = serve_asset(window->context->assets, path != nullptr ? path : "/");
        if (!asset) {
          const std::string text = std::string("asset not found: ") + (path != nullptr ? path : "");
          finish_with_error(request, G_IO_ERROR_NOT_FOUND, text.c_str());
          return;
        }
        // The body is the table's decoded copy; the response holds a reference until WebKit is
        // done with it.
        auto bytes = std::make_unique<AssetBytes>(std::move(asset->bytes));
        GBytes* body = g_bytes_new_with_free_func(
            (*bytes)->data(), (*bytes)->size(),
            [](gpointer p) { delete static_cast<AssetBytes*>(p); }, bytes.get());
        (void)bytes.release();
        GPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(body));
        GPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(
            stream.get(), static_cast<gint64>(g_bytes_get_size(body))));
        g_bytes_unref(body);
        webkit_uri_scheme_response_set_content_type(response.get(), asset->content_type.c_str());
        webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
        webkit_uri_scheme_request_finish_with_response(request, response.get());
      },
      [&](const char*) { finish_with_error(request, G_IO_ERROR_FAILED, "internal error"); });
}

struct Message {
  std::string command;
  Json args;
};

// Reads the page's message: the JSON text {"command": NAME, "args": {...}} (an object value is
// taken as well). The arguments are moved out of the message, never copied: a copy walks the
// value recursively.
std::expected<Message, std::string> read_message(JSCValue* value) {
  std::string text;
  if (jsc_value_is_string(value)) {
    gchar* raw = jsc_value_to_string(value);
    if (raw != nullptr) text = raw;
    g_free(raw);
  } else if (jsc_value_is_object(value)) {
    gchar* raw = jsc_value_to_json(value, 0);
    if (raw != nullptr) text = raw;
    g_free(raw);
  }
  auto message = parse_json_text(text, kMaxMessageDepth);
  if (!message && message.error() == JsonTextError::TooDeep) {
    return std::unexpected(too_deep_text());
  }
  const auto command = message ? message->find("command") : Json::iterator{};
  if (!message || !message->is_object() || command == message->end() || !command->is_string()) {
    return std::unexpected(
        std::string("invalid bridge message: expected the JSON text of {command, args}"));
  }
  Message read{std::move(command->get_ref<std::string&>()), Json::object()};
  if (auto args = message->find("args"); args != message->end()) read.args = std::move(*args);
  return read;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* window = static_cast<Window*>(data);
  std::optional<ReplyTicket> ticket;
  return guard_callback(
      "a page message",
      [&]() -> gboolean {
        require_main_thread();
        // Only the application's own page may use the bridge; the web view never navigates
        // elsewhere, and this holds even if it did.
        if (!is_own_page(webkit_web_view_get_uri(WEBKIT_WEB_VIEW(window->handles.web_view)))) {
          webkit_script_message_reply_return_error_message(
              reply, "the bridge serves only the application's page");
          return TRUE;
        }
        auto message = read_message(value);
        if (!message) {
          webkit_script_message_reply_return_error_message(reply, message.error().c_str());
          return TRUE;
        }
        // From here on the main loop keeps the WebKit reply; the request carries only a ticket.
        ticket = window->replies.hold(reply, jsc_value_get_context(value));
        window->bridge->submit(std::move(message->command), std::move(message->args),
                               Caller{Origin::Local, window->handles.label}, *ticket);
        return TRUE;
      },
      [&](const char* what) -> gboolean {
        CommandReply failed{false, std::string("internal error: ") + what};
        if (ticket) {
          (*ticket)(std::move(failed));
        } else {
          answer_page(reply, nullptr, failed);
        }
        return TRUE;
      });
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  return guard_callback(
      "a navigation decision",
      [&]() -> gboolean {
        auto* window = static_cast<Window*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
          webkit_policy_decision_ignore(decision);
          return TRUE;
        }
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
          WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
              WEBKIT_NAVIGATION_POLICY_DECISION(decision));
          const char* uri =
              webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
          if (!is_own_page(uri) && g_strcmp0(uri, "about:blank") != 0) {
            window->log->warn("navigation to {} refused", uri != nullptr ? uri : "(none)");
            webkit_policy_decision_ignore(decision);
            return TRUE;
          }
        }
        return FALSE;
      },
      // Undecided is refused.
      [&](const char*) -> gboolean {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      });
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  guard_callback(
      "a page load",
      [&] {
        static_cast<Window*>(data)->log->info("page loaded: {}", webkit_web_view_get_uri(view));
      },
      [](const char*) {});
}

gboolean on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                   gpointer data) {
  guard_callback(
      "the web process's end",
      [&] {
        static_cast<Window*>(data)->log->error("the web process ended (reason {})",
                                               static_cast<int>(reason));
      },
      [](const char*) {});
  return FALSE;
}

gboolean close_on_signal(gpointer data) {
  gtk_window_close(static_cast<Window*>(data)->handles.window);
  return G_SOURCE_CONTINUE;
}

}  // namespace

std::expected<int, std::string> run_window(AppState& state, const AppContext& context) {
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(std::string("cannot open the display (set DISPLAY, or use --browser)"));
  }
  remember_main_thread();
  const WindowConfig& config = main_window(context);
  const std::string identifier = context.config.identity.identifier;

  // Lives as long as the process; the command thread may still reply after the loop ends.
  auto* window = new Window;
  window->context = &context;
  window->handles.label = config.label;

  const std::string data_dir = (platform::xdg_data_home() / identifier).string();
  const std::string cache_dir = (platform::xdg_cache_home() / identifier).string();
  GPtr<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  GPtr<WebKitWebContext> web_context(
      webkit_web_context_new_with_website_data_manager(data_manager.get()));
  webkit_web_context_register_uri_scheme(web_context.get(), kScheme, serve_scheme_request, window,
                                         nullptr);

  GPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  g_signal_connect(content.get(), "script-message-with-reply-received::reelkeeper",
                   G_CALLBACK(on_script_message), window);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(),
                                                                         kHandlerName, nullptr);

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(),
                                            "user-content-manager", content.get(), nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  webkit_settings_set_enable_developer_extras(settings, config.devtools);
  webkit_settings_set_enable_javascript(settings, TRUE);
  // The page's console stays out of standard error, which is kept for the application's own
  // start-up failures.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  // Without a GPU every composited frame is rasterised in software on all cores, blurs and
  // all; painting without compositing redraws only what changed, on one thread.
  if (!platform::has_gpu_render_node()) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), window);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), window);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), window);

  GtkWidget* top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk_window = GTK_WINDOW(top);
  window->handles.window = gtk_window;
  window->handles.web_view = view;
  gtk_window_set_title(gtk_window, config.title.c_str());
  gtk_window_set_role(gtk_window, config.label.c_str());
  gtk_window_set_default_size(gtk_window, static_cast<int>(config.width),
                              static_cast<int>(config.height));
  GdkGeometry min_size{};
  min_size.min_width = kMinWindowWidth;
  min_size.min_height = kMinWindowHeight;
  gtk_window_set_geometry_hints(gtk_window, nullptr, &min_size, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(gtk_window, config.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  gtk_window_set_resizable(gtk_window, config.resizable);
  gtk_window_set_decorated(gtk_window, config.decorations);
  const WindowIcon& icon = context.default_window_icon;
  GPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(
      icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr));
  gtk_window_set_icon(gtk_window, pixbuf.get());
  gtk_container_add(GTK_CONTAINER(top), view);
  g_signal_connect(top, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }),
                   nullptr);

  window->bridge = std::make_unique<CommandBridge>(
      state, context, [window](const std::string& key, const Json& args, ReplyChannel reply) {
        // Shell commands are delivered on the main loop, where the dialogs and queries run.
        return handle_dialog_command(window->handles, key, args, reply) ||
               handle_window_query(window->handles, key, args, std::move(reply));
      });

  // A session logout or `kill` closes the window like the user would.
  g_unix_signal_add(SIGTERM, close_on_signal, window);
  g_unix_signal_add(SIGINT, close_on_signal, window);

  const std::string start = std::string(kPageOrigin) + config.url;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), start.c_str());
  gtk_widget_show_all(top);
  gtk_widget_grab_focus(view);
  window->log->info("window {} opened", config.label);
  gtk_main();
  window->log->info("window {} closed", config.label);
  // The bridge is not torn down: a scan may still hold the command thread, and the process ends
  // without waiting for it.
  (void)window->bridge.release();
  return 0;
}

}  // namespace rk::shell::gtk
