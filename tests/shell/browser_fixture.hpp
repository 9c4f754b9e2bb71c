// SPDX-License-Identifier: MIT
#pragma once

// The browser-mode server on a thread of its own and plain clients for it, with time bounds of
// their own, for the tests of browser mode.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "commands/app_state.hpp"
#include "shell/browser_mode.hpp"
#include "support/fixtures.hpp"

namespace rk::shell::browser_test {

using namespace std::chrono_literals;
using Fields = std::vector<std::pair<std::string, std::string>>;

// A plain blocking client with its own time bounds, so that a server that never answers or never
// closes fails the test instead of hanging it.
class Client {
 public:
  explicit Client(std::uint16_t port, std::chrono::seconds bound = 10s) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval limit{static_cast<time_t>(bound.count()), 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }

  // False once the peer has closed or reset the connection (or the send bound passed).
  bool send_all(std::string_view data) {
    while (!data.empty()) {
      const ssize_t sent = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // Keeps the client's own send buffer at about `bytes`, so that what the kernels hold of a
  // request is small and known.
  void limit_send_buffer(int bytes) {
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
  }

  // Sends `head`, then up to `body` bytes of filler as fast as the peer takes them, until a reply
  // can be read: how much of the body had gone by then (all of it when the reply came only after
  // it; as much as went within the bound when none came).
  std::size_t send_until_answered(std::string_view head, std::size_t body,
                                  std::chrono::seconds bound = 10s) {
    if (!send_all(head)) return 0;
    const std::string chunk(64 * 1024, 'x');
    const auto until = std::chrono::steady_clock::now() + bound;
    std::size_t sent = 0;
    while (sent < body && std::chrono::steady_clock::now() < until) {
      pollfd ready{fd_, POLLIN | POLLOUT, 0};
      if (::poll(&ready, 1, 100) < 0 || (ready.revents & (POLLIN | POLLERR | POLLHUP)) != 0) break;
      if ((ready.revents & POLLOUT) == 0) continue;
      const ssize_t got = ::send(fd_, chunk.data(), std::min(chunk.size(), body - sent),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
      if (got > 0) {
        sent += static_cast<std::size_t>(got);
      } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
        break;
      }
    }
    return sent;
  }

  // Everything until the peer closes, a reset, or the receive bound.
  std::string read_until_closed() {
    std::string out;
    char chunk[4096];
    for (;;) {
      const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
      if (got <= 0) {
        closed_ = got == 0 || errno == ECONNRESET;
        return out;
      }
      out.append(chunk, static_cast<std::size_t>(got));
    }
  }
  // Whether the last read ended because the peer closed (not because the bound passed).
  bool closed() const { return closed_; }

  // What one read gives; empty once the peer closed (or the bound passed).
  std::string read_some() {
    char chunk[4096];
    const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    return got > 0 ? std::string(chunk, static_cast<std::size_t>(got)) : std::string();
  }

  // One response with a Content-Length body.
  std::string read_response() {
    std::string out;
    char chunk[4096];
    for (;;) {
      const std::size_t end = out.find("\r\n\r\n");
      if (end != std::string::npos) {
        std::smatch length;
        const std::string head = out.substr(0, end);
        const std::size_t body =
            std::regex_search(head, length, std::regex("Content-Length: (\\d+)", std::regex::icase))
                ? std::stoul(length[1])
                : 0;
        if (out.size() >= end + 4 + body) return out.substr(0, end + 4 + body);
      }
      const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
      if (got <= 0) return out;
      out.append(chunk, static_cast<std::size_t>(got));
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
};

struct Reply {
  unsigned status = 0;
  std::string head;
  std::string body;
};

inline Reply parse_reply(const std::string& text) {
  Reply reply;
  std::smatch status;
  if (std::regex_search(text, status, std::regex("^HTTP/1\\.1 (\\d{3})"))) {
    reply.status = static_cast<unsigned>(std::stoul(status[1]));
  }
  const std::size_t end = text.find("\r\n\r\n");
  reply.head = text.substr(0, end);
  if (end != std::string::npos) reply.body = text.substr(end + 4);
  return reply;
}

inline std::string header_value(const Reply& reply, const std::string& name) {
  std::smatch value;
  if (!std::regex_search(reply.head, value,
                         std::regex("\r\n" + name + ": ([^\r]*)", std::regex::icase))) {
    return {};
  }
  return value[1];
}

inline std::string request_text(std::string_view method, std::string_view target,
                                const Fields& fields, std::string_view body) {
  std::string text = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  bool chunked = false;
  for (const auto& [name, value] : fields) {
    text += name + ": " + value + "\r\n";
    chunked = chunked || name == "Transfer-Encoding";
  }
  if (!chunked && (!body.empty() || method == "POST")) {
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  text += "\r\n";
  text += body;
  return text;
}

// A client of the command socket (GET /ipc), blocking, with the same time bounds as Client.
class SocketClient {
 public:
  // `fields` go into the handshake beside what the handshake sets itself (Host: `host`). A
  // `receive_buffer` in bytes keeps the kernel from taking more than about that much of what the
  // server writes before the client reads it (0: the kernel's own, which grows to many MiB).
  SocketClient(std::uint16_t port, const std::string& host, const Fields& fields,
               std::chrono::seconds bound = 10s, int receive_buffer = 0) {
    namespace websocket = boost::beast::websocket;
    boost::beast::error_code error;
    auto& tcp = socket_.next_layer();
    tcp.open(boost::asio::ip::tcp::v4(), error);
    const int fd = tcp.native_handle();
    if (!error && receive_buffer > 0) {
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    if (!error) tcp.connect({boost::asio::ip::address_v4::loopback(), port}, error);
    if (error) {
      handshake_error_ = error;
      return;
    }
    timeval limit{static_cast<time_t>(bound.count()), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    socket_.set_option(websocket::stream_base::decorator([fields](websocket::request_type& r) {
      for (const auto& [name, value] : fields) r.insert(name, value);
    }));
    socket_.handshake(response_, host, "/ipc", handshake_error_);
  }

  bool open() const { return !handshake_error_; }
  unsigned status() const { return response_.result_int(); }
  std::string protocol() const {
    return std::string(response_[boost::beast::http::field::sec_websocket_protocol]);
  }

  void send(const std::string& text) {
    boost::beast::error_code ignored;
    socket_.text(true);
    socket_.write(boost::asio::buffer(text), ignored);
  }
  // The next message; empty with `closed` set once the server closed the socket.
  std::string receive() {
    boost::beast::flat_buffer buffer;
    boost::beast::error_code error;
    socket_.read(buffer, error);
    closed_ = error == boost::beast::websocket::error::closed || error == boost::asio::error::eof ||
              error == boost::asio::error::connection_reset;
    return error ? std::string() : boost::beast::buffers_to_string(buffer.data());
  }
  bool closed() const { return closed_; }

  // Bytes the server has written that the client has not read yet.
  std::size_t unread() {
    int bytes = 0;
    ::ioctl(socket_.next_layer().native_handle(), FIONREAD, &bytes);
    return static_cast<std::size_t>(bytes);
  }

  // Waits, reading nothing, until the server has ended the connection (or `bound` passed).
  bool wait_until_server_ends(std::chrono::seconds bound) {
    return test::poll_until(
        [&] {
          tcp_info info{};
          socklen_t size = sizeof info;
          return ::getsockopt(socket_.next_layer().native_handle(), IPPROTO_TCP, TCP_INFO, &info,
                              &size) != 0 ||
                 info.tcpi_state != TCP_ESTABLISHED;
        },
        bound, 20ms);
  }

 private:
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> socket_{io_};
  boost::beast::websocket::response_type response_;
  boost::beast::error_code handshake_error_;
  bool closed_ = false;
};

// The fields that make a request a WebSocket handshake, followed by `more`.
inline Fields handshake(const Fields& more) {
  Fields fields{{"Upgrade", "websocket"},
                {"Connection", "Upgrade"},
                {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                {"Sec-WebSocket-Version", "13"}};
  fields.insert(fields.end(), more.begin(), more.end());
  return fields;
}

// {"path": [[…]]} with `arrays` arrays inside the object.
inline std::string nested(std::size_t arrays) {
  return R"({"path": )" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
}

class BrowserModeTest : public ::testing::Test {
 protected:
  void SetUp() override { start({}); }
  void TearDown() override { shut_down(); }

  void start(const BrowserOptions& options) {
    shut_down();
    auto created = BrowserServer::create(*state_, context_, options);
    ASSERT_TRUE(created.has_value()) << created.error();
    server_ = std::move(*created);
    thread_ = std::thread([this] { server_->run(false); });
  }
  void shut_down() {
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
  }

  std::uint16_t port() const { return server_->port(); }
  std::string host() const { return "127.0.0.1:" + std::to_string(port()); }
  std::string own_origin() const { return "http://" + host(); }

  Reply send(std::string_view method, std::string_view target, const Fields& fields,
             std::string_view body = {}) {
    Client client(port());
    EXPECT_TRUE(client.connected());
    client.send_all(request_text(method, target, fields, body));
    return parse_reply(client.read_response());
  }

  // A command as the page sends it: its own origin, same-origin, with the token header.
  Reply post(const std::string& name, const std::string& body) {
    return send("POST", "/ipc/" + name,
                {{"Host", host()},
                 {"Origin", own_origin()},
                 {"Sec-Fetch-Site", "same-origin"},
                 {"X-Reelkeeper-Token", server_->token()}},
                body);
  }

  std::size_t root_count() { return Json::parse(post("get_root_folders", "").body).size(); }

  // An I/O time-out that a probe of the slow library (below) outlasts.
  static constexpr std::chrono::seconds kShortIoTimeout{1};

  // Starts a server with kShortIoTimeout and adds `dir`/library, whose one video takes every
  // probe 3 s; returns the library's id (empty when the start or the add failed). The slow probe
  // stays on PATH for the rest of the test.
  std::string start_with_slow_root(const test::TempDir& dir) {
    BrowserOptions options;
    options.io_timeout = kShortIoTimeout;
    start(options);
    if (!server_) return {};
    test::write_stub_program(dir / "bin", "ffprobe", "sleep 3\nexit 1\n");
    slow_probe_path_.emplace("PATH", test::stub_path(dir / "bin"));
    test::write_file(dir / "library" / "clip.mp4", "");
    const Reply added = post("add_root_folder", Json{{"path", (dir / "library").string()}}.dump());
    EXPECT_EQ(added.status, 200u) << added.body;
    return added.status == 200u ? Json::parse(added.body).get<std::string>() : std::string();
  }

  // The command socket as the page opens it.
  std::unique_ptr<SocketClient> page_socket(int receive_buffer = 0) {
    return std::make_unique<SocketClient>(
        port(), host(),
        Fields{{"Origin", own_origin()},
               {"Sec-Fetch-Site", "same-origin"},
               {"Sec-WebSocket-Protocol", "reelkeeper, token." + server_->token()}},
        10s, receive_buffer);
  }

  // The fields of the page's socket handshake, for clients that write their own requests.
  Fields socket_handshake() const {
    return handshake({{"Host", host()},
                      {"Origin", own_origin()},
                      {"Sec-WebSocket-Protocol", "reelkeeper, token." + server_->token()}});
  }
  // Opens the command socket on a raw connection, for a client that writes its own frames.
  bool open_raw(Client& client) {
    client.send_all(request_text("GET", "/ipc", socket_handshake(), {}));
    return parse_reply(client.read_response()).status == 101;
  }

  const AppContext context_ = build_context();
  std::unique_ptr<AppState> state_ = create_app_state();
  std::unique_ptr<BrowserServer> server_;
  std::thread thread_;
  std::optional<test::ScopedEnv> slow_probe_path_;
};

}  // namespace rk::shell::browser_test
