// SPDX-License-Identifier: MIT
#include "shell/gtk/gtk_support.hpp"

#include <cassert>
#include <utility>

namespace rk::shell::gtk {
namespace {

std::thread::id main_thread_id;

}  // namespace

void remember_main_thread() { main_thread_id = std::this_thread::get_id(); }

void assert_main_thread() { assert(std::this_thread::get_id() == main_thread_id); }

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
