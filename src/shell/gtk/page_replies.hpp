// SPDX-License-Identifier: MIT
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <type_traits>
#include <unordered_map>

#include "commands/dispatch.hpp"
#include "shell/gtk/gtk_support.hpp"

namespace rk::shell::gtk {

class PageReplies;

// What travels with a request to the command thread or a worker of the asynchronous runtime in
// place of the WebKit reply: a number and the main-loop object that keeps the reply. Nothing of
// GTK or WebKit rides along, so dropping a ticket on any thread releases nothing of theirs.
struct ReplyTicket {
  PageReplies* replies = nullptr;
  std::uint64_t id = 0;

  // Any thread: hands the answer to the main loop, which answers the page there.
  void operator()(CommandReply answer) const;
};
static_assert(std::is_trivially_copyable_v<ReplyTicket> &&
              std::is_trivially_destructible_v<ReplyTicket>);

// The page's requests that wait for an answer, main loop only: each WebKit reply and the script
// context that its answer is made in are taken, answered and released here. A page that went
// away (a reload) is still answered; WebKit drops what nobody waits for.
class PageReplies {
 public:
  PageReplies() = default;
  PageReplies(const PageReplies&) = delete;
  PageReplies& operator=(const PageReplies&) = delete;

  // Keeps a reference of `reply` and `js` until `answer` is called with the ticket's id.
  ReplyTicket hold(WebKitScriptMessageReply* reply, JSCContext* js);

  // Answers and releases the reply; an id that was answered already is ignored, so a request is
  // answered once however often its ticket is used.
  void answer(std::uint64_t id, CommandReply answer);

 private:
  struct ReplyUnref {
    void operator()(WebKitScriptMessageReply* reply) const {
      require_main_thread();
      webkit_script_message_reply_unref(reply);
    }
  };
  struct Held {
    std::unique_ptr<WebKitScriptMessageReply, ReplyUnref> reply;
    GPtr<JSCContext> js;
  };

  std::unordered_map<std::uint64_t, Held> held_;
  std::uint64_t next_id_ = 1;
};

// Answers a WebKit reply now (main loop): a value as the JSON text of the reply, a failure as the
// rejection text.
void answer_page(WebKitScriptMessageReply* reply, JSCContext* js, const CommandReply& answer);

}  // namespace rk::shell::gtk
