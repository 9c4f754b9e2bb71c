// SPDX-License-Identifier: MIT
#include "shell/browser/http_session.hpp"

#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

#include "core/json_text.hpp"
#include "shell/assets.hpp"
#include "shell/bridge.hpp"
#include "shell/browser/command_socket.hpp"
#include "shell/browser/request_policy.hpp"
#include "shell/browser/server.hpp"
#include "shell/browser/session.hpp"

namespace rk::shell::browser {

namespace asio = boost::asio;

namespace {

// Far above what a browser sends (its cookies for 127.0.0.1 included, which every local server
// shares), and small enough that a full set of connections holds little before any check.
constexpr std::uint32_t kHeaderLimit = 64 * 1024;

// What a refused connection still reads of its request before it closes (see drain): enough for
// any request a page sends, little to hold a connection for.
constexpr std::size_t kDrainLimit = 1024 * 1024;
constexpr auto kDrainTime = std::chrono::seconds(1);
constexpr std::size_t kDrainChunk = 64 * 1024;

// The entry that every path naming no asset falls back to, whose address holds the token.
constexpr std::string_view kStartDocument = "/index.html";

Response command_response(CommandReply reply, unsigned version, bool keep_alive) {
  Response response{reply.ok ? http::status::ok : http::status::bad_request, version};
  response.set(http::field::content_type, "application/json");
  response.set(http::field::cache_control, "no-store");
  response.keep_alive(keep_alive);
  response.body() = reply.ok ? std::move(reply.body) : rejection_json(reply.body);
  response.prepare_payload();
  return response;
}

}  // namespace

HttpSession::HttpSession(tcp::socket socket, BrowserServer::Impl& server)
    : stream_(std::move(socket)), server_(server) {
  ++server_.open_connections;
}

HttpSession::~HttpSession() { sign_off(); }

void HttpSession::start() { read_header(); }

void HttpSession::evict() {
  sign_off();
  beast::error_code ignored;
  stream_.socket().close(ignored);
}

void HttpSession::sign_off() {
  stop_waiting();
  if (counted_) {
    counted_ = false;
    --server_.open_connections;
  }
}

void HttpSession::start_waiting() {
  stop_waiting();
  waiting_ = server_.waiting.insert(server_.waiting.end(), this);
}

void HttpSession::stop_waiting() {
  if (waiting_) {
    server_.waiting.erase(*waiting_);
    waiting_.reset();
  }
}

void HttpSession::read_header() {
  header_parser_.emplace();
  header_parser_->header_limit(kHeaderLimit);
  // The body's size is judged once the request is known to be allowed. (Not boost::none: this
  // version of the parser compares a length with it as with zero.)
  header_parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
  start_waiting();
  stream_.expires_after(server_.options.io_timeout);
  http::async_read_header(stream_, buffer_, *header_parser_,
                          [self = shared_from_this()](beast::error_code error, std::size_t) {
                            self->stop_waiting();
                            // An evicted connection may have completed its header meanwhile.
                            if (error || !self->counted_) return self->close();
                            self->check_header();
                          });
}

void HttpSession::check_header() {
  const RequestHeader& header = header_parser_->get();
  if (auto refused = request_refusal(header, server_.port, server_.token)) {
    return refuse(refused->status, std::move(refused->text), header.version());
  }
  if (is_socket_request(header)) {
    if (server_.open_sockets >= server_.socket_limit()) {
      // The page goes on over HTTP.
      return write(plain(http::status::service_unavailable, "too many command sockets\n",
                         header.version(), false));
    }
    // The connection becomes the socket's; this session ends here.
    start_command_socket(server_, std::move(stream_), header_parser_->release());
    header_parser_.reset();
    return;
  }
  if (auto length = header_parser_->content_length();
      length && *length > server_.options.body_limit) {
    return refuse(http::status::payload_too_large, "request body too large\n", header.version());
  }
  body_parser_.emplace(std::move(*header_parser_));
  header_parser_.reset();
  body_parser_->body_limit(server_.options.body_limit);
  if (body_parser_->is_done()) return handle(body_parser_->release());
  stream_.expires_after(server_.options.io_timeout);
  http::async_read(stream_, buffer_, *body_parser_,
                   [self = shared_from_this()](beast::error_code error, std::size_t) {
                     if (error == http::error::body_limit) {
                       return self->refuse(http::status::payload_too_large,
                                           "request body too large\n",
                                           self->body_parser_->get().version());
                     }
                     if (error) return self->close();
                     self->handle(self->body_parser_->release());
                   });
}

Response HttpSession::plain(http::status status, std::string body, unsigned version,
                            bool keep_alive) {
  Response response{status, version};
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.keep_alive(keep_alive);
  response.body() = std::move(body);
  response.prepare_payload();
  return response;
}

void HttpSession::handle(Request request) {
  body_parser_.reset();
  const std::string target(request.target());
  const std::string_view path = std::string_view(target).substr(0, target.find('?'));

  if (request.method() == http::verb::get) {
    auto asset = serve_asset(server_.context.assets, path.substr(0, path.find('#')));
    if (!asset) {
      return write(plain(http::status::not_found, "asset not found\n", request.version(),
                         request.keep_alive()));
    }
    Response response{http::status::ok, request.version()};
    response.set(http::field::content_type, asset->content_type);
    // The first address of the page holds the token; it is not passed on to anyone, and the page
    // that answers it is not kept on disk with it.
    response.set("Referrer-Policy", "no-referrer");
    if (asset->key == kStartDocument) response.set(http::field::cache_control, "no-store");
    response.keep_alive(request.keep_alive());
    response.body().assign(asset->bytes->begin(), asset->bytes->end());
    response.prepare_payload();
    return write(std::move(response));
  }

  std::string name = percent_decode(path.substr(5));
  CommandArgs args = Json::object();
  if (!request.body().empty()) {
    auto parsed = parse_json_text(request.body(), kMaxMessageDepth);
    if (parsed) {
      args = std::move(*parsed);
    } else if (parsed.error() == JsonTextError::TooDeep) {
      return write(
          command_response({false, too_deep_text()}, request.version(), request.keep_alive()));
    } else {
      args = Bytes(request.body().begin(), request.body().end());
    }
  }
  const unsigned version = request.version();
  const bool keep_alive = request.keep_alive();
  // No time-out while the command runs: nothing is read or written meanwhile.
  stream_.expires_never();
  auto self = shared_from_this();
  server_.bridge->submit(
      std::move(name), std::move(args), Caller{Origin::Local, main_window(server_.context).label},
      [self, version, keep_alive](CommandReply reply) {
        asio::post(self->stream_.get_executor(),
                   [self, version, keep_alive, reply = std::move(reply)]() mutable {
                     self->write(command_response(std::move(reply), version, keep_alive));
                   });
      });
}

void HttpSession::refuse(http::status status, std::string text, unsigned version) {
  // The body, if any, stays unread, so the connection cannot carry another request.
  write(plain(status, std::move(text), version, false), /*then_drain=*/true);
}

void HttpSession::write(Response response, bool then_drain) {
  deny_framing(response);
  auto shared = std::make_shared<Response>(std::move(response));
  stream_.expires_after(server_.options.io_timeout);
  http::async_write(
      stream_, *shared,
      [self = shared_from_this(), shared, then_drain](beast::error_code error, std::size_t) {
        if (error) return self->close();
        if (then_drain) return self->drain();
        if (!shared->keep_alive()) return self->close();
        self->read_header();
      });
}

// Closed with its body unread, the connection would end in a reset, which can reach the client
// while it is still sending, before it reads the reply: a client that writes its whole request
// first then sees only the failed write. So the write side ends after the reply, and what the
// client still sends is read and dropped, up to kDrainLimit or kDrainTime, before the close.
// Meanwhile the connection waits for nothing, and the cap may take it back first.
void HttpSession::drain() {
  close();
  start_waiting();
  stream_.expires_after(kDrainTime);
  drain_some(0);
}

void HttpSession::drain_some(std::size_t drained) {
  if (drained >= kDrainLimit) return stop_waiting();
  stream_.async_read_some(
      buffer_.prepare(kDrainChunk),
      [self = shared_from_this(), drained](beast::error_code error, std::size_t read) {
        if (error || !self->counted_) return self->stop_waiting();
        self->drain_some(drained + read);
      });
}

void HttpSession::close() {
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

}  // namespace rk::shell::browser
