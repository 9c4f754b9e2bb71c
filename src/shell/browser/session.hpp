// SPDX-License-Identifier: MIT
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/http/fields.hpp>
#include <memory>
#include <string>
#include <utility>

#include "core/json.hpp"

// What the server's two kinds of session share: how one ends, how a rejection is written, and the
// frame policy of every response.
namespace rk::shell::browser {

// A session that ends on the I/O thread, whichever thread lets go of it last. Its replies are
// made on the command thread and the asynchronous runtime, which hold it meanwhile, and its end
// signs it off from the connection book-keeping, which only the I/O thread touches. A session
// still held when the I/O context goes away ends as the context does.
template <class T, class... Args>
std::shared_ptr<T> make_session(boost::asio::io_context& io, Args&&... args) {
  return std::shared_ptr<T>(new T(std::forward<Args>(args)...), [&io](T* session) {
    boost::asio::post(io, [ended = std::unique_ptr<T>(session)] {});
  });
}

// A rejection text as a JSON string. It can quote a path that is not valid UTF-8, and must still
// reach the page.
inline std::string rejection_json(const std::string& text) {
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// No page may frame the app: framed by a page of another local port, it would find its tab's
// token and work under that page's overlay, which could steer clicks onto its buttons. Set on
// every response, refusals and the command socket's handshake included.
inline void deny_framing(boost::beast::http::fields& fields) {
  fields.set("Content-Security-Policy", "frame-ancestors 'none'");
  fields.set(boost::beast::http::field::x_frame_options, "DENY");
}

}  // namespace rk::shell::browser
