// SPDX-License-Identifier: MIT
#pragma once

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>

#include "shell/browser_mode.hpp"

namespace rk::shell::browser {

// Takes over a connection whose request, `handshake`, asked for the command socket and passed the
// request checks: answers the handshake and serves the page's commands on it from then on.
void start_command_socket(BrowserServer::Impl& server, boost::beast::tcp_stream stream,
                          boost::beast::http::request<boost::beast::http::empty_body> handshake);

}  // namespace rk::shell::browser
