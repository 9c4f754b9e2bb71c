// SPDX-License-Identifier: MIT
// The window under faults, with a probe page that logs what it saw (faults.sh checks the lines):
// bursts of commands whose replies are still on their way when the page reloads, a message nested
// far too deep, and the real folder chooser answered with a folder whose name is not UTF-8.
//   faults_probe PICK_DIR            the page's run; PICK_DIR receives the folders to choose
//   faults_probe --off-thread=KIND   a GTK call from a worker thread, which must abort
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "probe_window.hpp"
#include "shell/gtk/gtk_support.hpp"

namespace {

constexpr const char* kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>fault probe</title></head><body><script type="module">
const log = (text) => console.log('probe ' + text);
const handler = window.webkit.messageHandlers.reelkeeper;
const post = (command, args = {}) => handler.postMessage(JSON.stringify({ command, args }));
const ROUNDS = 4;
const BURST = 200;

// Every kind of answer path: the command thread (held up first by a child that sleeps), the
// asynchronous runtime, and the shell's own commands answered on the main loop.
function burst() {
  const calls = [post('execute_command', { command: 'sleep', args: ['0.3'] })];
  for (let i = 0; i < BURST; i++) {
    const kinds = [
      () => post('get_root_folders'),
      () => post('rescan_directory', { rootId: 'none' }),
      () => post('plugin:app|version'),
      () => post('check_file_exists', { path: '/' }),
      () => post('plugin:window|title'),
    ];
    calls.push(kinds[i % kinds.length]());
  }
  return calls;
}

const round = Number(localStorage.getItem('probe-round') || '0') + 1;
localStorage.setItem('probe-round', String(round));
if (round < ROUNDS) {
  // Not waited for: the page goes away while the replies are on their way.
  burst();
  setTimeout(() => location.reload(), 15 * round);
} else {
  const settled = await Promise.allSettled(burst());
  const answered = settled.filter((s) => s.status === 'fulfilled' || s.reason instanceof Error);
  log(`burst settled ${answered.length} of ${settled.length}`);

  const depth = 100000;
  const deep = '['.repeat(depth) + ']'.repeat(depth);
  try {
    await handler.postMessage(`{"command":"get_root_folders","args":${deep}}`);
    log('deep accepted');
  } catch (err) {
    log('deep rejected ' + err.message);
  }

  for (const expected of ['films', 'odd']) {
    try {
      const reply = await post('plugin:dialog|open', { options: { directory: true, multiple: false } });
      log(`chooser ${expected} answered ${JSON.parse(reply)}`);
    } catch (err) {
      log(`chooser ${expected} rejected ${err.message}`);
    }
  }
  log('still answering ' + JSON.parse(await post('plugin:app|version')));
  log('done');
}
</script></body></html>
)";

// Stands in for the user of the folder chooser: each time a chooser is open, it goes to the next
// folder and presses "select". The real chooser answers, through the shell's own response handler.
struct Picker {
  std::deque<std::string> folders;
  GtkFileChooser* open = nullptr;
};

gboolean pick_next(gpointer data) {
  auto* picker = static_cast<Picker*>(data);
  if (picker->folders.empty()) return G_SOURCE_REMOVE;
  if (picker->open == nullptr) {
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
      if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) &&
          gtk_widget_get_visible(GTK_WIDGET(item->data))) {
        picker->open = GTK_FILE_CHOOSER(item->data);
      }
    }
    g_list_free(windows);
    if (picker->open == nullptr) return G_SOURCE_CONTINUE;
    gtk_file_chooser_set_current_folder(picker->open, picker->folders.front().c_str());
    return G_SOURCE_CONTINUE;
  }
  // The chooser takes the folder once it has looked at it.
  gchar* current = gtk_file_chooser_get_current_folder(picker->open);
  const bool there = current != nullptr && picker->folders.front() == current;
  g_free(current);
  if (!there) return G_SOURCE_CONTINUE;
  gtk_dialog_response(GTK_DIALOG(picker->open), GTK_RESPONSE_ACCEPT);
  picker->open = nullptr;
  picker->folders.pop_front();
  return G_SOURCE_CONTINUE;
}

// A deliberate GTK call from a worker thread; the main-thread check must stop the process.
int call_gtk_off_thread(std::string_view kind) {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("probe: no display\n", stderr);
    return 2;
  }
  rk::shell::gtk::remember_main_thread();
  rk::shell::gtk::WindowHandles handles{GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)), nullptr,
                                        "reelkeeper"};
  auto* object = g_object_new(G_TYPE_OBJECT, nullptr);
  std::thread worker([&] {
    if (kind == "query") {
      rk::shell::gtk::handle_window_query(handles, "plugin:window|title", rk::Json::object(),
                                          [](rk::CommandReply) {});
    } else if (kind == "release") {
      rk::shell::gtk::GPtr<GObject> dropped(G_OBJECT(object));
    }
  });
  worker.join();
  std::fprintf(stderr, "probe: the GTK call off the main thread (%.*s) was not stopped\n",
               static_cast<int>(kind.size()), kind.data());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr std::string_view kOffThread = "--off-thread=";
  if (argc == 2 && std::string_view(argv[1]).starts_with(kOffThread)) {
    return call_gtk_off_thread(std::string_view(argv[1]).substr(kOffThread.size()));
  }
  if (argc != 2) {
    std::fputs("usage: faults_probe PICK_DIR | --off-thread=query|release\n", stderr);
    return 2;
  }
  const std::filesystem::path pick = argv[1];
  static Picker picker;
  for (const char* name : {"films", "caf\xe9"}) {
    std::filesystem::create_directories(pick / name);
    picker.folders.push_back((pick / name).string());
  }
  g_timeout_add(100, pick_next, &picker);
  rk::test::run_probe_window(kPage);
}
