// SPDX-License-Identifier: MIT
#include "shell/gtk/gtk_support.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include "platform/text.hpp"
#include "shell/logging.hpp"

namespace rk::shell::gtk {
namespace {

std::atomic<std::thread::id> main_thread_id;

}  // namespace

void remember_main_thread() { main_thread_id.store(std::this_thread::get_id()); }

void require_main_thread(std::source_location where) {
  if (std::this_thread::get_id() == main_thread_id.load(std::memory_order_relaxed)) return;
  // Straight to standard error: the logger may be the very thing being torn down.
  std::fprintf(stderr, "reelkeeper: GTK used off its main thread in %s (%s:%u); aborting\n",
               where.function_name(), where.file_name(), static_cast<unsigned>(where.line()));
  std::fflush(stderr);
  std::abort();
}

void log_callback_failure(const char* where, const char* what) noexcept {
  try {
    log_target("reelkeeper::window")->error("{} failed: {}", where, what);
  } catch (...) {
    std::fprintf(stderr, "reelkeeper: %s failed: %s\n", where, what);
  }
}

void on_main_loop(std::function<void()> work) {
  if (std::this_thread::get_id() == main_thread_id.load(std::memory_order_relaxed)) {
    guard_callback(
        "a main-loop job", [&] { work(); }, [](const char*) {});
    return;
  }
  // Not g_main_context_invoke: from a thread without a context of its own it runs the job right
  // there whenever it can take the default context, which it can whenever the main loop is
  // between two iterations, or not yet or no longer running. An idle source is dispatched by
  // the loop's own thread only.
  auto* job = new std::function<void()>(std::move(work));
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto& work = *static_cast<std::function<void()>*>(data);
        guard_callback(
            "a main-loop job", [&] { work(); }, [](const char*) {});
        return G_SOURCE_REMOVE;
      },
      job,
      [](gpointer data) {
        // Dropped where it ran, on the main loop, with whatever it captured.
        require_main_thread();
        delete static_cast<std::function<void()>*>(data);
      });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

CommandReply chooser_reply(const std::vector<std::string>& paths, bool multiple) {
  Json chosen = Json::array();
  for (const std::string& path : paths) {
    if (!platform::is_valid_utf8(path)) {
      return {false, "所选路径不是有效的 UTF-8 文本: " + platform::to_utf8_lossy(path)};
    }
    chosen.push_back(path);
  }
  if (multiple) return value_reply(chosen);
  return value_reply(chosen.empty() ? Json(nullptr) : std::move(chosen.front()));
}

}  // namespace rk::shell::gtk
