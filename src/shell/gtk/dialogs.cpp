// SPDX-License-Identifier: MIT
// The native dialogs the page reaches through "plugin:dialog|...". They never block the main
// loop: each answers from its response signal.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/gtk/gtk_support.hpp"

namespace rk::shell::gtk {
namespace {

// Returns the fallback when `object` is not an object, the key is absent, or its value is not a
// string. For example, {"title": 5} yields the fallback.
std::string text_of(const Json& object, const char* key, const std::string& fallback = {}) {
  if (object.is_object()) {
    if (auto found = object.find(key); found != object.end() && found->is_string()) {
      return found->get<std::string>();
    }
  }
  return fallback;
}

// Only a real JSON true counts as set. The string "true" or the number 1 reads as false.
bool flag_of(const Json& object, const char* key) {
  if (!object.is_object()) return false;
  auto found = object.find(key);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

// Allocated on the heap and handed to the response signal as user data. Its handler takes
// ownership of it.
struct ChooserJob {
  ReplyChannel reply;
  bool multiple = false;
};

// GTK returns newly allocated file names. They are copied into strings, then the list and each
// name are freed. The names are raw file-system bytes, which chooser_reply checks for valid UTF-8.
std::vector<std::string> chosen_files(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = files; item != nullptr; item = item->next) {
    paths.emplace_back(static_cast<const char*>(item->data));
  }
  g_slist_free_full(files, g_free);
  return paths;
}

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Taken over here, so the job and the dialog go whatever the answer does.
  std::unique_ptr<ChooserJob> job(static_cast<ChooserJob*>(data));
  // If an exception occurs, the recovery still sends a rejection, so the page is never left
  // waiting.
  guard_callback(
      "the file chooser's answer",
      [&] {
        require_main_thread();
        std::vector<std::string> paths;
        // Cancelling or closing the dialog leaves `paths` empty. chooser_reply then answers with
        // null, or with [] when multiple files were allowed.
        if (response == GTK_RESPONSE_ACCEPT) paths = chosen_files(GTK_FILE_CHOOSER(dialog));
        job->reply(chooser_reply(paths, job->multiple));
      },
      [&](const char* what) {
        job->reply({false, std::string("internal error: ") + what});
      });
  // Drops the reference created by gtk_file_chooser_native_new in show_chooser.
  g_object_unref(dialog);
}

void show_chooser(const WindowHandles& handles, GtkFileChooserAction action, const Json& options,
                  ReplyChannel reply) {
  const bool save = action == GTK_FILE_CHOOSER_ACTION_SAVE;
  const bool folder = action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  // The default title depends on the action: one text for save, one for choosing a folder, and one
  // for opening.
  std::string title = text_of(options, "title", save ? "保存" : folder ? "选择文件夹" : "打开");
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(title.c_str(), handles.window, action,
                                                              save ? "保存" : "选择", "取消");
  GtkFileChooser* as_chooser = GTK_FILE_CHOOSER(chooser);
  // Save dialogs always pick a single file, so any "multiple" option is ignored for them.
  auto* job = new ChooserJob{std::move(reply), !save && flag_of(options, "multiple")};
  gtk_file_chooser_set_select_multiple(as_chooser, job->multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(as_chooser, TRUE);
  // An existing directory opens as the current folder, unless the dialog is a save dialog.
  // Anything else is set as the file name. Open with an existing "/home/u" starts in that folder;
  // save with "/tmp/out.json" preselects that name.
  if (std::string start = text_of(options, "defaultPath"); !start.empty()) {
    if (save || !g_file_test(start.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_filename(as_chooser, start.c_str());
    } else {
      gtk_file_chooser_set_current_folder(as_chooser, start.c_str());
    }
  }
  // From here on, the job belongs to on_chooser_response, which deletes it when the response
  // arrives.
  g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response), job);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

enum class Buttons { Ok, OkCancel, YesNo };

void show_message(const WindowHandles& handles, const Json& args, Buttons buttons,
                  ReplyChannel reply) {
  const std::string message = text_of(args, "message");
  const std::string kind = text_of(args, "kind", "info");
  // An "error" or "warning" kind wins. Otherwise a box with only OK is informational and the
  // others are questions. So confirm with kind "info" still shows a question.
  GtkMessageType type = kind == "error"          ? GTK_MESSAGE_ERROR
                        : kind == "warning"      ? GTK_MESSAGE_WARNING
                        : buttons == Buttons::Ok ? GTK_MESSAGE_INFO
                                                 : GTK_MESSAGE_QUESTION;
  GtkWidget* dialog = gtk_message_dialog_new(handles.window, GTK_DIALOG_MODAL, type,
                                             GTK_BUTTONS_NONE, "%s", message.c_str());
  // With no "title" argument, the window's label is used as the title.
  gtk_window_set_title(GTK_WINDOW(dialog), text_of(args, "title", handles.label).c_str());
  switch (buttons) {
    case Buttons::Ok:
      gtk_dialog_add_button(GTK_DIALOG(dialog), "确定", GTK_RESPONSE_OK);
      break;
    case Buttons::OkCancel:
      gtk_dialog_add_buttons(GTK_DIALOG(dialog), "取消", GTK_RESPONSE_CANCEL, "确定",
                             GTK_RESPONSE_OK, nullptr);
      break;
    case Buttons::YesNo:
      gtk_dialog_add_buttons(GTK_DIALOG(dialog), "否", GTK_RESPONSE_NO, "是", GTK_RESPONSE_YES,
                             nullptr);
      break;
  }
  // Enter picks Yes for ask and OK for the other boxes.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog),
                                  buttons == Buttons::YesNo ? GTK_RESPONSE_YES : GTK_RESPONSE_OK);
  struct Job {
    ReplyChannel reply;
    Buttons buttons;
  };
  auto* job = new Job{std::move(reply), buttons};
  g_signal_connect(dialog, "response",
                   G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
                     std::unique_ptr<Job> job(static_cast<Job*>(data));
                     guard_callback(
                         "a message box's answer",
                         [&] {
                           require_main_thread();
                           // A message box answers null. Confirm and ask answer true only for OK
                           // or Yes. Cancel, No, or closing the box answers false.
                           if (job->buttons == Buttons::Ok) {
                             job->reply(value_reply(nullptr));
                           } else {
                             job->reply(value_reply(response == GTK_RESPONSE_OK ||
                                                    response == GTK_RESPONSE_YES));
                           }
                         },
                         [&](const char* what) {
                           job->reply({false, std::string("internal error: ") + what});
                         });
                     // Destroyed only after the reply is sent. This also drops the only handle to
                     // the dialog.
                     gtk_widget_destroy(GTK_WIDGET(self));
                   }),
                   job);
  gtk_widget_show_all(dialog);
}

}  // namespace

// Choosers read their settings from args.options, while message boxes read args directly. `reply`
// is used only when a command is handled.
bool handle_dialog_command(const WindowHandles& handles, const std::string& key, const Json& args,
                           ReplyChannel reply) {
  require_main_thread();
  // A static empty object, so that `options` can always be a reference that stays valid.
  static const Json kNoOptions = Json::object();
  const auto found = args.is_object() ? args.find("options") : args.end();
  const Json& options = found != args.end() ? *found : kNoOptions;
  if (key == "plugin:dialog|open") {
    show_chooser(handles,
                 flag_of(options, "directory") ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                               : GTK_FILE_CHOOSER_ACTION_OPEN,
                 options, std::move(reply));
  } else if (key == "plugin:dialog|save") {
    show_chooser(handles, GTK_FILE_CHOOSER_ACTION_SAVE, options, std::move(reply));
  } else if (key == "plugin:dialog|message") {
    show_message(handles, args, Buttons::Ok, std::move(reply));
  } else if (key == "plugin:dialog|confirm") {
    show_message(handles, args, Buttons::OkCancel, std::move(reply));
  } else if (key == "plugin:dialog|ask") {
    show_message(handles, args, Buttons::YesNo, std::move(reply));
  } else {
    // `reply` is untouched here, so the caller can pass it on to handle_window_query.
    return false;
  }
  return true;
}

}  // namespace rk::shell::gtk
