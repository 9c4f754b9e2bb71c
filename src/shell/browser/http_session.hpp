// SPDX-License-Identifier: MIT
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "shell/browser_mode.hpp"

namespace rk::shell::browser {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// One connection's requests, one after another: the page and its assets, the commands of
// POST /ipc/NAME, the refusals, and the hand-off to the command socket. It counts as an open
// connection until it ends, and is on the server's waiting list while it waits for a request.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, BrowserServer::Impl& server);
  ~HttpSession();

  void start();

  // Closes the connection now; its pending read ends and the session goes away.
  void evict();

 private:
  void sign_off();
  void start_waiting();
  void stop_waiting();
  void read_header();
  void check_header();
  static Response plain(http::status status, std::string body, unsigned version, bool keep_alive);
  void handle(Request request);
  // Answers a request that goes no further, and ends the connection.
  void refuse(http::status status, std::string text, unsigned version);
  void write(Response response, bool then_drain = false);
  void drain();
  void drain_some(std::size_t drained);
  void close();

  beast::tcp_stream stream_;
  BrowserServer::Impl& server_;
  bool counted_ = true;
  std::optional<std::list<HttpSession*>::iterator> waiting_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> header_parser_;
  std::optional<http::request_parser<http::string_body>> body_parser_;
};

}  // namespace rk::shell::browser
