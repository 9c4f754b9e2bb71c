// SPDX-License-Identifier: MIT
#include "shell/browser/command_socket.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdint>
#include <deque>
#include <iterator>
#include <string>
#include <utility>

#include "core/json_text.hpp"
#include "shell/bridge.hpp"
#include "shell/browser/request_policy.hpp"
#include "shell/browser/server.hpp"
#include "shell/browser/session.hpp"

namespace rk::shell::browser {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {

// Messages of one socket in flight at once, each counted from when it is read until its reply
// has been written to the connection (taken by the kernel, whether or not the peer has read it);
// at the bound the socket is not read again until a reply has been written, and what the peer
// sends meanwhile waits in the kernel's buffers. The page has a handful in flight at most. The
// bytes of the replies are bounded apart (BrowserOptions::socket_reply_limit).
constexpr std::size_t kSocketInFlightLimit = 64;

// The page's commands over one WebSocket, for a round trip far cheaper in a browser than a
// request of its own per command. Each message is the JSON text of {"id": N, "command": NAME,
// "args": {...}}; each reply is {"id": N, "ok": true, "value": VALUE} or {"id": N, "ok": false,
// "error": TEXT}, sent when the command has run (replies of commands that run on other threads
// may overtake earlier ones). Commands are handed to the command thread in the order they came.
class CommandSocket : public std::enable_shared_from_this<CommandSocket> {
 public:
  CommandSocket(beast::tcp_stream stream, BrowserServer::Impl& server)
      : socket_(std::move(stream)), server_(server) {
    ++server_.open_connections;
    ++server_.open_sockets;
  }
  ~CommandSocket() { sign_off(); }
  CommandSocket(const CommandSocket&) = delete;
  CommandSocket& operator=(const CommandSocket&) = delete;

  void start(http::request<http::empty_body> request) {
    // The socket keeps its own time-outs: the handshake is bounded, and an idle socket is pinged
    // and closed when its peer stops answering, while a page that is merely idle keeps it.
    beast::get_lowest_layer(socket_).expires_never();
    keep_peer_timeout(true);
    socket_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
      response.set(http::field::sec_websocket_protocol,
                   beast::string_view(kSocketProtocol.data(), kSocketProtocol.size()));
      deny_framing(response);
    }));
    socket_.read_message_max(server_.options.body_limit);
    socket_.async_accept(request, [self = shared_from_this()](beast::error_code error) {
      if (error) return self->end();
      self->read();
    });
  }

 private:
  // The socket's own time-out: after half of `io_timeout` with nothing read the peer is pinged,
  // and closed when still nothing came by `io_timeout`. Only a pending read sees the answer, so
  // the time-out is off while reading is paused (see pause).
  void keep_peer_timeout(bool on) {
    socket_.set_option(websocket::stream_base::timeout{
        server_.options.io_timeout,
        on ? server_.options.io_timeout : websocket::stream_base::none(),
        /*keep_alive_pings=*/on});
  }

  // Whether the socket is not to be read for now: too many messages in flight, or too many bytes
  // of replies not yet written. Replies still to come are not known in size: the message read
  // while a large reply was on its way still runs.
  bool held_back() const {
    return pending_ + outbox_.size() >= kSocketInFlightLimit ||
           outbox_bytes_ > server_.options.socket_reply_limit;
  }

  void read() {
    if (closing_) return;
    if (held_back()) return pause();
    socket_.async_read(in_, [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error) return self->end();
      self->handle();
      self->read();
    });
  }

  // Too much in flight: nothing more is read until a reply has gone out. Commands that still run
  // are not timed, like a command over HTTP; once none runs, what is left is writing replies,
  // and a peer that does not take them within `io_timeout` (from the last one it took) is closed.
  void pause() {
    paused_ = true;
    keep_peer_timeout(false);
    watch_stall();
  }
  void watch_stall() {
    if (!paused_ || pending_ > 0) return;
    stall_.expires_after(server_.options.io_timeout);
    stall_.async_wait([weak = weak_from_this()](beast::error_code error) {
      const auto self = weak.lock();
      if (error || !self || !self->paused_ || self->pending_ > 0) return;
      self->end();
    });
  }
  void resume() {
    if (!paused_ || held_back()) return watch_stall();
    paused_ = false;
    stall_.cancel();
    keep_peer_timeout(true);
    read();
  }

  void handle() {
    const std::string text = beast::buffers_to_string(in_.data());
    in_.consume(in_.size());
    // Read no deeper than a request's body: a message nested far deeper would exhaust the
    // stack, and its id cannot be known without reading it all.
    auto parsed = parse_json_text(text, kMaxMessageDepth);
    Json message = parsed ? std::move(*parsed) : Json();
    if (!message.is_object() || !message.contains("id") || !message["id"].is_number_unsigned()) {
      // Nothing to answer it by: the peer does not speak this protocol.
      return close();
    }
    const std::uint64_t id = message["id"].get<std::uint64_t>();
    if (!message.contains("command") || !message["command"].is_string()) {
      return answer(id, {false, "invalid bridge message: expected {id, command, args}"});
    }
    std::string name = message["command"].get<std::string>();
    Json args = message.contains("args") ? std::move(message["args"]) : Json::object();
    ++pending_;
    server_.bridge->submit(std::move(name), CommandArgs(std::move(args)),
                           Caller{Origin::Local, main_window(server_.context).label},
                           [self = shared_from_this(), id](CommandReply reply) {
                             asio::post(self->socket_.get_executor(),
                                        [self, id, reply = std::move(reply)]() mutable {
                                          --self->pending_;
                                          self->answer(id, std::move(reply));
                                          self->watch_stall();
                                        });
                           });
  }

  void answer(std::uint64_t id, CommandReply reply) {
    if (closing_) return;
    std::string text = "{\"id\":" + std::to_string(id);
    if (reply.ok) {
      text += ",\"ok\":true,\"value\":" + reply.body + "}";
    } else {
      text += ",\"ok\":false,\"error\":" + rejection_json(reply.body) + "}";
    }
    outbox_bytes_ += text.size();
    outbox_.push_back(std::move(text));
    if (outbox_.size() == 1) write_next();
  }

  void write_next() {
    socket_.text(true);
    socket_.async_write(asio::buffer(outbox_.front()),
                        [self = shared_from_this()](beast::error_code error, std::size_t) {
                          if (error) return self->end();
                          self->outbox_bytes_ -= self->outbox_.front().size();
                          self->outbox_.pop_front();
                          if (self->closing_) return self->send_close();
                          if (!self->outbox_.empty()) self->write_next();
                          self->resume();
                        });
  }

  // From here on nothing more is read, run or answered. The close frame waits for the reply being
  // written (the stream takes one write at a time); both are bounded, the close handshake like
  // the opening one, and the write by the idle time-out, whose ping cannot go out behind a write
  // that does not move. A peer that neither reads nor answers does not keep the socket.
  void close() {
    closing_ = true;
    if (outbox_.empty()) return send_close();
    outbox_.erase(std::next(outbox_.begin()), outbox_.end());
    outbox_bytes_ = outbox_.front().size();
  }
  void send_close() {
    socket_.async_close(websocket::close_code::policy_error,
                        [self = shared_from_this()](beast::error_code) { self->end(); });
  }

  // The connection is over, however it ended: its place under the cap is given back now, while
  // the object stays until the last command it handed on has replied.
  void end() {
    closing_ = true;
    paused_ = false;
    stall_.cancel();
    beast::error_code ignored;
    beast::get_lowest_layer(socket_).socket().close(ignored);
    sign_off();
  }
  void sign_off() {
    if (!counted_) return;
    counted_ = false;
    --server_.open_connections;
    --server_.open_sockets;
  }

  websocket::stream<beast::tcp_stream> socket_;
  BrowserServer::Impl& server_;
  beast::flat_buffer in_;
  std::deque<std::string> outbox_;  // replies in the order they are written, the front one first
  std::size_t outbox_bytes_ = 0;    // their size
  std::size_t pending_ = 0;         // commands handed on whose replies have not come back
  bool paused_ = false;
  bool closing_ = false;  // a close has begun, or the connection has ended
  bool counted_ = true;   // still counted as an open connection and socket
  asio::steady_timer stall_{socket_.get_executor()};
};

}  // namespace

void start_command_socket(BrowserServer::Impl& server, beast::tcp_stream stream,
                          http::request<http::empty_body> handshake) {
  make_session<CommandSocket>(server.io, std::move(stream), server)->start(std::move(handshake));
}

}  // namespace rk::shell::browser
