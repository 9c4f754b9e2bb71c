// SPDX-License-Identifier: MIT
#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/status.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rk::shell::browser {

using RequestHeader = boost::beast::http::request_header<>;

// The page's command socket: its path, its subprotocol, and the prefix of the second
// subprotocol that carries the token (a page cannot add other headers to a WebSocket).
inline constexpr std::string_view kSocketPath = "/ipc";
inline constexpr std::string_view kSocketProtocol = "reelkeeper";
inline constexpr std::string_view kSocketTokenPrefix = "token.";

// Why a request gets no further than its header: the status and the text of the reply.
struct Refusal {
  boost::beast::http::status status;
  std::string text;
};

// Whether the request asks to open the command socket.
bool is_socket_request(const RequestHeader& header);

// Judges a request by its header alone, before any of its body is read, for the server on
// 127.0.0.1:`port` whose start handed out `token`: the refusal to answer it with, or none when it
// may go on (to an asset, a command, or the command socket).
std::optional<Refusal> request_refusal(const RequestHeader& header, std::uint16_t port,
                                       const std::string& token);

}  // namespace rk::shell::browser
