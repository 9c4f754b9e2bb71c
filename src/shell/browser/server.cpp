// SPDX-License-Identifier: MIT
#include "shell/browser/server.hpp"

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>
#include <csignal>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/base64.hpp"
#include "platform/random.hpp"
#include "platform/socket.hpp"
#include "shell/browser/http_session.hpp"
#include "shell/browser/session.hpp"

namespace rk::shell {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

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
  browser::make_session<browser::HttpSession>(io, std::move(socket), *this)->start();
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

}  // namespace rk::shell
