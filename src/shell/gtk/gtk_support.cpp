// SPDX-License-Identifier: MIT
#include "shell/gtk/gtk_support.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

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

void on_main_loop(std::function<void()> work) {
  auto* job = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

ReplyChannel reply_on_main_loop(ReplyChannel reply) {
  auto shared = std::make_shared<ReplyChannel>(std::move(reply));
  return [shared](CommandReply answer) {
    on_main_loop([shared, answer = std::move(answer)]() mutable { (*shared)(std::move(answer)); });
  };
}

}  // namespace rk::shell::gtk
