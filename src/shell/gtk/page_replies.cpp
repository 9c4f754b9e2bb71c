// SPDX-License-Identifier: MIT
#include "shell/gtk/page_replies.hpp"

#include <utility>

namespace rk::shell::gtk {

// Only the pointer, the id and the moved answer are captured. The reply itself is reached on the
// main loop through PageReplies::answer.
void ReplyTicket::operator()(CommandReply answer) const {
  on_main_loop([replies = replies, id = id, answer = std::move(answer)]() mutable {
    replies->answer(id, std::move(answer));
  });
}

ReplyTicket PageReplies::hold(WebKitScriptMessageReply* reply, JSCContext* js) {
  require_main_thread();
  // Ids start at 1 and only increase, so a ticket that was already used matches no entry.
  const std::uint64_t id = next_id_++;
  Held held;
  // Takes references of its own to the reply and the context. Both are released when the Held
  // entry is destroyed.
  held.reply.reset(webkit_script_message_reply_ref(reply));
  held.js.reset(JSC_CONTEXT(g_object_ref(js)));
  held_.emplace(id, std::move(held));
  return {this, id};
}

void PageReplies::answer(std::uint64_t id, CommandReply answer) {
  require_main_thread();
  auto found = held_.find(id);
  // An unknown id, or one already answered, does nothing.
  if (found == held_.end()) return;
  // Taken out first: the reply is released below, after it was answered, whatever happens.
  Held held = std::move(found->second);
  held_.erase(found);
  answer_page(held.reply.get(), held.js.get(), answer);
}

void answer_page(WebKitScriptMessageReply* reply, JSCContext* js, const CommandReply& answer) {
  require_main_thread();
  // `js` is used only on success. The error path in window.cpp passes nullptr for it.
  if (answer.ok) {
    GPtr<JSCValue> text(jsc_value_new_string(js, answer.body.c_str()));
    webkit_script_message_reply_return_value(reply, text.get());
  } else {
    webkit_script_message_reply_return_error_message(reply, answer.body.c_str());
  }
}

}  // namespace rk::shell::gtk
