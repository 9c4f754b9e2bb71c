// SPDX-License-Identifier: MIT
#include "shell/browser_mode.hpp"

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <csignal>
#include <cstdio>
#include <deque>
#include <limits>
#include <list>
#include <string_view>
#include <utility>

#include "core/json_text.hpp"
#include "platform/base64.hpp"
#include "platform/random.hpp"
#include "platform/socket.hpp"
#include "shell/assets.hpp"
#include "shell/bridge.hpp"
#include "shell/browser/request_policy.hpp"
#include "shell/logging.hpp"

namespace rk::shell {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// Messages of one socket in flight at once, from their arrival until their reply is written;
// beyond that the socket is not read until a reply has gone out. Each holds its reply in memory
// until the peer takes it; the page has a handful in flight at most.
constexpr std::size_t kSocketInFlightLimit = 64;
// Far above what a browser sends (its cookies for 127.0.0.1 included, which every local server
// shares), and small enough that a full set of connections holds little before any check.
constexpr std::uint32_t kHeaderLimit = 64 * 1024;
// Connections taken per readiness of the listening socket, so a flood cannot starve the others.
constexpr int kAcceptBurst = 16;
// The pause after an accept failed (e.g. at the descriptor limit), instead of a spinning retry.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(50);

PluginHandler browser_plugins() {
  return [](const std::string& key, const Json&, ReplyChannel reply) {
    if (key.starts_with("plugin:dialog|")) {
      reply(
          {false, "Command " + key + " is not available in browser mode: no native dialog exists"});
      return true;
    }
    return false;
  };
}

class Session;

}  // namespace

struct BrowserServer::Impl {
  AppState& state;
  const AppContext& context;
  BrowserOptions options;
  // The connection book-keeping comes before the I/O context: sessions that are still queued in
  // it when it goes away sign off here. Both are touched only on the server's one I/O thread.
  std::size_t open_connections = 0;
  std::list<Session*> waiting;  // connections waiting for a request, the longest waiting first
  asio::io_context io;
  tcp::acceptor acceptor{io};
  asio::steady_timer accept_retry{io};
  std::uint16_t port = 0;
  std::string token;
  std::unique_ptr<CommandBridge> bridge;
  std::shared_ptr<spdlog::logger> log = log_target("reelkeeper::browser");

  Impl(AppState& s, const AppContext& c, const BrowserOptions& o)
      : state(s), context(c), options(o) {}

  void accept();
  void take_connections();
  void start_session(platform::OwnedFd connection);
  // Closes the connection that has waited longest for a request; false when none is waiting.
  bool evict_longest_waiting();
  void retry_accept_later();
};

namespace {

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// A rejection text as a JSON string. It can quote a path that is not valid UTF-8, and must still
// reach the page.
std::string rejection_json(const std::string& text) {
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

Response command_response(CommandReply reply, unsigned version, bool keep_alive) {
  Response response{reply.ok ? http::status::ok : http::status::bad_request, version};
  response.set(http::field::content_type, "application/json");
  response.set(http::field::cache_control, "no-store");
  response.keep_alive(keep_alive);
  response.body() = reply.ok ? std::move(reply.body) : rejection_json(reply.body);
  response.prepare_payload();
  return response;
}

// A session that ends on the I/O thread, whichever thread lets go of it last. Its replies are
// made on the command thread and the asynchronous runtime, which hold it meanwhile, and its end
// signs it off from the connection book-keeping, which only the I/O thread touches. A session
// still held when the I/O context goes away ends as the context does.
template <class T, class... Args>
std::shared_ptr<T> make_session(asio::io_context& io, Args&&... args) {
  return std::shared_ptr<T>(new T(std::forward<Args>(args)...), [&io](T* session) {
    asio::post(io, [ended = std::unique_ptr<T>(session)] {});
  });
}

// The page's commands over one WebSocket, for a round trip far cheaper in a browser than a
// request of its own per command. Each message is the JSON text of {"id": N, "command": NAME,
// "args": {...}}; each reply is {"id": N, "ok": true, "value": VALUE} or {"id": N, "ok": false,
// "error": TEXT}, sent when the command has run (replies of commands that run on other threads
// may overtake earlier ones). Commands are handed to the command thread in the order they came.
class SocketSession : public std::enable_shared_from_this<SocketSession> {
 public:
  SocketSession(beast::tcp_stream stream, BrowserServer::Impl& server)
      : socket_(std::move(stream)), server_(server) {
    ++server_.open_connections;
  }
  ~SocketSession() { --server_.open_connections; }
  SocketSession(const SocketSession&) = delete;
  SocketSession& operator=(const SocketSession&) = delete;

  void start(http::request<http::empty_body> request) {
    // The socket keeps its own time-outs: the handshake is bounded, and an idle socket is pinged
    // and closed when its peer stops answering, while a page that is merely idle keeps it.
    beast::get_lowest_layer(socket_).expires_never();
    keep_peer_timeout(true);
    socket_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
      response.set(
          http::field::sec_websocket_protocol,
          beast::string_view(browser::kSocketProtocol.data(), browser::kSocketProtocol.size()));
    }));
    socket_.read_message_max(server_.options.body_limit);
    socket_.async_accept(request, [self = shared_from_this()](beast::error_code error) {
      if (!error) self->read();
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

  std::size_t in_flight() const { return pending_ + outbox_.size(); }

  void read() {
    if (in_flight() >= kSocketInFlightLimit) return pause();
    socket_.async_read(in_, [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error) return;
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
      beast::error_code ignored;
      beast::get_lowest_layer(self->socket_).socket().close(ignored);
    });
  }
  void resume() {
    if (!paused_ || in_flight() >= kSocketInFlightLimit) return watch_stall();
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
      socket_.async_close(websocket::close_code::policy_error,
                          [self = shared_from_this()](beast::error_code) {});
      return;
    }
    const std::uint64_t id = message["id"].get<std::uint64_t>();
    if (!message.contains("command") || !message["command"].is_string()) {
      return answer(id, {false, "invalid bridge message: expected {id, command, args}"});
    }
    std::string name = message["command"].get<std::string>();
    CommandArgs args = message.contains("args") ? std::move(message["args"]) : Json::object();
    ++pending_;
    server_.bridge->submit(
        std::move(name), std::move(args), Caller{Origin::Local, main_window(server_.context).label},
        [self = shared_from_this(), id](CommandReply reply) {
          asio::post(self->socket_.get_executor(), [self, id, reply = std::move(reply)]() mutable {
            --self->pending_;
            self->answer(id, std::move(reply));
            self->watch_stall();
          });
        });
  }

  void answer(std::uint64_t id, CommandReply reply) {
    std::string text = "{\"id\":" + std::to_string(id);
    if (reply.ok) {
      text += ",\"ok\":true,\"value\":" + reply.body + "}";
    } else {
      text += ",\"ok\":false,\"error\":" + rejection_json(reply.body) + "}";
    }
    outbox_.push_back(std::move(text));
    if (outbox_.size() == 1) write_next();
  }

  void write_next() {
    socket_.text(true);
    socket_.async_write(asio::buffer(outbox_.front()),
                        [self = shared_from_this()](beast::error_code error, std::size_t) {
                          if (error) return;
                          self->outbox_.pop_front();
                          if (!self->outbox_.empty()) self->write_next();
                          self->resume();
                        });
  }

  websocket::stream<beast::tcp_stream> socket_;
  BrowserServer::Impl& server_;
  beast::flat_buffer in_;
  std::deque<std::string> outbox_;  // replies in the order they are written, the front one first
  std::size_t pending_ = 0;         // commands handed on whose replies have not come back
  bool paused_ = false;
  asio::steady_timer stall_{socket_.get_executor()};
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, BrowserServer::Impl& server)
      : stream_(std::move(socket)), server_(server) {
    ++server_.open_connections;
  }
  ~Session() { sign_off(); }

  void start() { read_header(); }

  // Closes the connection now; its pending read ends and the session goes away.
  void evict() {
    sign_off();
    beast::error_code ignored;
    stream_.socket().close(ignored);
  }

 private:
  void sign_off() {
    stop_waiting();
    if (counted_) {
      counted_ = false;
      --server_.open_connections;
    }
  }
  void start_waiting() {
    stop_waiting();
    waiting_ = server_.waiting.insert(server_.waiting.end(), this);
  }
  void stop_waiting() {
    if (waiting_) {
      server_.waiting.erase(*waiting_);
      waiting_.reset();
    }
  }

  void read_header() {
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

  void check_header() {
    const browser::RequestHeader& header = header_parser_->get();
    if (auto refused = browser::request_refusal(header, server_.port, server_.token)) {
      // The body, if any, stays unread, so the connection cannot carry another request.
      return write(plain(refused->status, std::move(refused->text), header.version(), false));
    }
    if (browser::is_socket_request(header)) {
      // The connection becomes the socket's; this session ends here.
      make_session<SocketSession>(server_.io, std::move(stream_), server_)
          ->start(header_parser_->release());
      header_parser_.reset();
      return;
    }
    if (auto length = header_parser_->content_length();
        length && *length > server_.options.body_limit) {
      return write(plain(http::status::payload_too_large, "request body too large\n",
                         header.version(), false));
    }
    body_parser_.emplace(std::move(*header_parser_));
    header_parser_.reset();
    body_parser_->body_limit(server_.options.body_limit);
    if (body_parser_->is_done()) return handle(body_parser_->release());
    stream_.expires_after(server_.options.io_timeout);
    http::async_read(
        stream_, buffer_, *body_parser_,
        [self = shared_from_this()](beast::error_code error, std::size_t) {
          if (error == http::error::body_limit) {
            return self->write(plain(http::status::payload_too_large, "request body too large\n",
                                     self->body_parser_->get().version(), false));
          }
          if (error) return self->close();
          self->handle(self->body_parser_->release());
        });
  }

  static Response plain(http::status status, std::string body, unsigned version, bool keep_alive) {
    Response response{status, version};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.keep_alive(keep_alive);
    response.body() = std::move(body);
    response.prepare_payload();
    return response;
  }

  void handle(Request request) {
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
      // The first address of the page holds the token; it is not passed on to anyone.
      response.set("Referrer-Policy", "no-referrer");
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

  void write(Response response) {
    auto shared = std::make_shared<Response>(std::move(response));
    stream_.expires_after(server_.options.io_timeout);
    http::async_write(stream_, *shared,
                      [self = shared_from_this(), shared](beast::error_code error, std::size_t) {
                        if (error || !shared->keep_alive()) return self->close();
                        self->read_header();
                      });
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  beast::tcp_stream stream_;
  BrowserServer::Impl& server_;
  bool counted_ = true;
  std::optional<std::list<Session*>::iterator> waiting_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> header_parser_;
  std::optional<http::request_parser<http::string_body>> body_parser_;
};

}  // namespace

void BrowserServer::Impl::accept() {
  acceptor.async_wait(tcp::acceptor::wait_read, [this](beast::error_code error) {
    if (error == asio::error::operation_aborted) return;
    if (error) {
      log->warn("waiting for connections failed: {}", error.message());
      return retry_accept_later();
    }
    take_connections();
  });
}

// Connections are taken with the platform's accept, which makes them close-on-exec at once (the
// library's accept does not): a child that the command thread starts meanwhile must not inherit
// one.
void BrowserServer::Impl::take_connections() {
  for (int i = 0; i < kAcceptBurst; ++i) {
    auto connection = platform::accept_connection(acceptor.native_handle());
    if (connection) {
      start_session(std::move(*connection));
      continue;
    }
    using Kind = platform::AcceptError::Kind;
    if (connection.error().kind == Kind::NothingPending) break;
    log->warn("accepting a connection failed: {}", connection.error().text);
    // Out of descriptors: give one back from a connection that is only waiting, so the page
    // can still be served to whoever connects now.
    if (connection.error().kind == Kind::OutOfDescriptors) evict_longest_waiting();
    return retry_accept_later();
  }
  accept();
}

void BrowserServer::Impl::start_session(platform::OwnedFd connection) {
  if (open_connections >= options.max_connections && !evict_longest_waiting()) {
    return;  // every connection is busy with a command: this one is closed unanswered
  }
  tcp::socket socket(io);
  beast::error_code error;
  socket.assign(tcp::v4(), connection.get(), error);
  if (error) {
    log->warn("cannot serve a connection: {}", error.message());
    return;
  }
  connection.release();
  make_session<Session>(io, std::move(socket), *this)->start();
}

bool BrowserServer::Impl::evict_longest_waiting() {
  if (waiting.empty()) return false;
  waiting.front()->evict();
  return true;
}

void BrowserServer::Impl::retry_accept_later() {
  accept_retry.expires_after(kAcceptBackoff);
  accept_retry.async_wait([this](beast::error_code error) {
    if (error != asio::error::operation_aborted) accept();
  });
}

std::string new_browser_token() {
  std::array<std::uint8_t, 32> bytes{};
  platform::secure_random_bytes(bytes);
  std::string token = platform::base64_encode(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  std::string out;
  for (char c : token) {
    if (c == '+')
      out += '-';
    else if (c == '/')
      out += '_';
    else if (c != '=')
      out += c;
  }
  return out;
}

namespace {

// Listens on 127.0.0.1:port with a socket that child processes do not inherit. The error text is
// empty on success.
std::string listen_on(tcp::acceptor& acceptor, std::uint16_t port) {
  auto socket = platform::open_tcp_socket();
  if (!socket) return socket.error().text;
  beast::error_code error;
  acceptor.assign(tcp::v4(), socket->get(), error);
  if (error) return error.message();
  socket->release();
  acceptor.non_blocking(true, error);
  if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
  if (!error) acceptor.bind({asio::ip::make_address_v4("127.0.0.1"), port}, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (!error) return {};
  beast::error_code ignored;
  acceptor.close(ignored);
  return error.message();
}

}  // namespace

std::expected<std::unique_ptr<BrowserServer>, std::string> BrowserServer::create(
    AppState& state, const AppContext& context, const BrowserOptions& options) {
  auto impl = std::make_unique<Impl>(state, context, options);
  std::string first_error;
  const unsigned tries = options.port == 0 ? 1 : options.fallback_ports + 1;
  for (unsigned i = 0; i < tries && options.port + i <= 65535; ++i) {
    std::string error = listen_on(impl->acceptor, static_cast<std::uint16_t>(options.port + i));
    if (error.empty()) break;
    if (i == 0) first_error = std::move(error);
  }
  if (!impl->acceptor.is_open()) {
    return std::unexpected("cannot listen on 127.0.0.1:" + std::to_string(options.port) + ": " +
                           first_error);
  }
  impl->port = impl->acceptor.local_endpoint().port();
  impl->token = new_browser_token();
  impl->bridge = std::make_unique<CommandBridge>(state, context, browser_plugins());
  return std::unique_ptr<BrowserServer>(new BrowserServer(std::move(impl)));
}

BrowserServer::BrowserServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

BrowserServer::~BrowserServer() {
  stop();
  // Answer what the command thread still holds before the sessions' io context goes away.
  impl_->bridge.reset();
}

std::uint16_t BrowserServer::port() const { return impl_->port; }
const std::string& BrowserServer::token() const { return impl_->token; }

std::string BrowserServer::start_url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/?token=" + impl_->token;
}

void BrowserServer::run(bool handle_signals) {
  std::optional<asio::signal_set> signals;
  if (handle_signals) {
    signals.emplace(impl_->io, SIGINT, SIGTERM);
    signals->async_wait([this](beast::error_code error, int) {
      if (!error) stop();
    });
  }
  impl_->accept();
  impl_->io.run();
}

void BrowserServer::stop() { impl_->io.stop(); }

std::expected<int, std::string> run_browser_mode(AppState& state, const AppContext& context,
                                                 std::optional<std::uint16_t> port) {
  BrowserOptions options;
  options.port = port.value_or(kDefaultBrowserPort);
  options.fallback_ports = port ? 0 : kDefaultPortFallbacks;
  auto server = BrowserServer::create(state, context, options);
  if (!server && !port) {
    // Better a page on another address than no page at all.
    options.port = 0;
    server = BrowserServer::create(state, context, options);
  }
  if (!server) return std::unexpected(server.error());
  if (!port && (*server)->port() != kDefaultBrowserPort) {
    std::printf(
        "reelkeeper browser mode: port %u is in use, serving on port %u instead (the page "
        "keeps its saved state per port)\n",
        static_cast<unsigned>(kDefaultBrowserPort), static_cast<unsigned>((*server)->port()));
  }
  std::printf("reelkeeper browser mode: %s\n", (*server)->start_url().c_str());
  std::fflush(stdout);
  log_target("reelkeeper::browser")->info("serving on 127.0.0.1:{}", (*server)->port());
  (*server)->run(true);
  // A scan may still be running on the command thread; the process ends without waiting for it.
  server->release();
  return 0;
}

}  // namespace rk::shell
