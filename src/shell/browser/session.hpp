// SPDX-License-Identifier: MIT
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <memory>
#include <string>
#include <utility>

#include "core/json.hpp"

// What the server's two kinds of session share: how one ends, and how a rejection is written.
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

}  // namespace rk::shell::browser
