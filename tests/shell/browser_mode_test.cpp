// SPDX-License-Identifier: MIT
#include "shell/browser_mode.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "commands/app_state.hpp"
#include "support/fixtures.hpp"

namespace rk::shell {
namespace {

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

Reply parse_reply(const std::string& text) {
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

std::string header_value(const Reply& reply, const std::string& name) {
  std::smatch value;
  if (!std::regex_search(reply.head, value,
                         std::regex("\r\n" + name + ": ([^\r]*)", std::regex::icase))) {
    return {};
  }
  return value[1];
}

std::string request_text(std::string_view method, std::string_view target, const Fields& fields,
                         std::string_view body) {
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
  // `fields` go into the handshake beside what the handshake sets itself (Host: `host`).
  SocketClient(std::uint16_t port, const std::string& host, const Fields& fields,
               std::chrono::seconds bound = 10s) {
    namespace websocket = boost::beast::websocket;
    boost::beast::error_code error;
    socket_.next_layer().connect({boost::asio::ip::address_v4::loopback(), port}, error);
    if (error) {
      handshake_error_ = error;
      return;
    }
    timeval limit{static_cast<time_t>(bound.count()), 0};
    const int fd = socket_.next_layer().native_handle();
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

  // Waits, reading nothing, until the server has ended the connection (or `bound` passed).
  bool wait_until_server_ends(std::chrono::seconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
      tcp_info info{};
      socklen_t size = sizeof info;
      if (::getsockopt(socket_.next_layer().native_handle(), IPPROTO_TCP, TCP_INFO, &info, &size) !=
              0 ||
          info.tcpi_state != TCP_ESTABLISHED) {
        return true;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

 private:
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> socket_{io_};
  boost::beast::websocket::response_type response_;
  boost::beast::error_code handshake_error_;
  bool closed_ = false;
};

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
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
  std::unique_ptr<SocketClient> page_socket() {
    return std::make_unique<SocketClient>(
        port(), host(),
        Fields{{"Origin", own_origin()},
               {"Sec-Fetch-Site", "same-origin"},
               {"Sec-WebSocket-Protocol", "reelkeeper, token." + server_->token()}});
  }

  const AppContext context_ = build_context();
  std::unique_ptr<AppState> state_ = create_app_state();
  std::unique_ptr<BrowserServer> server_;
  std::thread thread_;
  std::optional<test::ScopedEnv> slow_probe_path_;
};

TEST_F(BrowserModeTest, StartAddressCarriesAFreshUrlSafeToken) {
  EXPECT_TRUE(std::regex_match(server_->token(), std::regex("[A-Za-z0-9_-]{32,}")));
  EXPECT_NE(server_->token(), new_browser_token());
  EXPECT_EQ(server_->start_url(), "http://" + host() + "/?token=" + server_->token());
}

TEST_F(BrowserModeTest, PageIsServedWithoutHandingOutACredential) {
  const Reply page = send("GET", "/?token=" + server_->token(), {{"Host", host()}});
  EXPECT_EQ(page.status, 200u);
  EXPECT_EQ(header_value(page, "Content-Type"), "text/html");
  EXPECT_NE(page.body.find("<html"), std::string::npos);
  EXPECT_EQ(header_value(page, "Set-Cookie"), "");
  EXPECT_EQ(header_value(page, "Referrer-Policy"), "no-referrer");

  const Reply fallback = send("GET", "/folder/video", {{"Host", host()}});
  EXPECT_EQ(fallback.status, 200u);
  EXPECT_EQ(fallback.body, page.body);
  EXPECT_EQ(header_value(send("GET", "/placeholder-cover.jpg", {{"Host", host()}}), "Content-Type"),
            "image/jpeg");
  // An address of an earlier start.
  EXPECT_EQ(send("GET", "/?token=wrong", {{"Host", host()}}).status, 403u);
}

// {"path": [[…]]} with `arrays` arrays inside the object.
std::string nested(std::size_t arrays) {
  return R"({"path": )" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
}

TEST_F(BrowserModeTest, CommandsAnswerWithTheirValueOrTheRejectionText) {
  struct Case {
    std::string name, body;
    unsigned status;
    std::string reply;
  } cases[] = {
      {"get_root_folders", "", 200, "[]"},  // an empty body counts as {}
      {"check_file_exists", R"({"path": "/no/such/file"})", 200, "false"},
      {"scan_directory", "{}", 400,
       R"("invalid args `rootId` for command `scan_directory`: command scan_directory missing required key rootId")"},
      {"scan_directory", R"({"rootId": "x"})", 400, R"("未找到根文件夹")"},
      {"nope", "{}", 400, R"("Command nope not found")"},
      {"plugin%3Awindow%7Cset_title", "{}", 400,
       R"("Command plugin:window|set_title not allowed by ACL")"},
      {"plugin%3Aapp%7Cversion", "", 200, R"("0.1.0")"},
      // Arguments are read at most 512 levels deep, like the window's messages; far deeper ones
      // once ran a walk over the value out of stack.
      {"check_file_exists", nested(511), 400,
       R"("invalid args `path` for command `check_file_exists`: invalid type: sequence, expected a string")"},
      {"check_file_exists", nested(512), 400,
       R"("invalid bridge message: nested deeper than 512 levels")"},
      {"check_file_exists", nested(200'000), 400,
       R"("invalid bridge message: nested deeper than 512 levels")"},
  };
  for (const Case& c : cases) {
    const Reply reply = post(c.name, c.body);
    EXPECT_EQ(reply.status, c.status) << c.name;
    EXPECT_EQ(reply.body, c.reply) << c.name;
    EXPECT_EQ(header_value(reply, "Content-Type"), "application/json") << c.name;
  }
  const Reply dialog =
      post("plugin%3Adialog%7Copen", R"({"options":{"directory":true,"multiple":false}})");
  EXPECT_EQ(dialog.status, 400u);
  EXPECT_NE(dialog.body.find("browser mode"), std::string::npos) << dialog.body;
}

// The checks themselves are a table of their own (browser_request_policy_test.cpp); this shows
// that the server applies them before anything runs.
TEST_F(BrowserModeTest, OnlyTheOwnPageWithTheTokenHeaderRunsCommands) {
  test::TempDir dir;
  const std::string add = Json{{"path", dir.path().string()}}.dump();
  const std::string port = std::to_string(server_->port());
  const std::string token = server_->token();
  const Reply foreign = send(
      "POST", "/ipc/add_root_folder",
      {{"Host", host()}, {"Origin", "http://127.0.0.1:1"}, {"X-Reelkeeper-Token", token}}, add);
  EXPECT_EQ(foreign.status, 403u);
  EXPECT_EQ(foreign.body, "forbidden: foreign Origin\n");
  EXPECT_EQ(header_value(foreign, "Access-Control-Allow-Origin"), "");
  // A preflight gets nothing that would let the real request follow.
  const Reply preflight = send("OPTIONS", "/ipc/add_root_folder",
                               {{"Host", host()},
                                {"Origin", "http://127.0.0.1:1"},
                                {"Access-Control-Request-Method", "POST"},
                                {"Access-Control-Request-Headers", "x-reelkeeper-token"}});
  EXPECT_NE(preflight.status / 100, 2u);
  EXPECT_EQ(header_value(preflight, "Access-Control-Allow-Origin"), "");
  EXPECT_EQ(root_count(), 0u);

  // Either of the own origins runs it; a client that is no browser sends neither header.
  const Reply added = send("POST", "/ipc/add_root_folder",
                           {{"Host", "localhost:" + port},
                            {"Origin", "http://localhost:" + port},
                            {"Sec-Fetch-Site", "same-origin"},
                            {"X-Reelkeeper-Token", token}},
                           add);
  EXPECT_EQ(added.status, 200u) << added.body;
  EXPECT_EQ(send("POST", "/ipc/get_root_folders", {{"Host", host()}, {"X-Reelkeeper-Token", token}})
                .status,
            200u);
  EXPECT_EQ(root_count(), 1u);
}

TEST_F(BrowserModeTest, TheCommandSocketAnswersEachCommandByItsId) {
  test::TempDir dir;
  const auto socket = page_socket();
  ASSERT_TRUE(socket->open());
  EXPECT_EQ(socket->protocol(), "reelkeeper");
  socket->send(R"({"id":1,"command":"add_root_folder","args":{"path":")" + dir.path().string() +
               R"("}})");
  socket->send(R"({"id":2,"command":"get_root_folders"})");  // without args: {}
  socket->send(R"({"id":3,"command":"scan_directory","args":{"rootId":"x"}})");
  socket->send(R"({"id":4,"command":"plugin:window|set_title","args":{}})");
  socket->send(R"({"id":5,"command":"plugin:app|version","args":{}})");
  socket->send(R"({"id":6,"args":{}})");
  // Shell commands are answered at once and may overtake the application's, so by id.
  std::map<std::uint64_t, Json> replies;
  std::map<std::uint64_t, std::string> texts;
  for (int i = 0; i < 6; ++i) {
    const std::string text = socket->receive();
    ASSERT_FALSE(text.empty()) << "reply " << i;
    Json reply = Json::parse(text);
    const auto id = reply.at("id").get<std::uint64_t>();
    replies[id] = reply;
    texts[id] = text;
  }
  const std::string id = replies[1].at("value").get<std::string>();
  EXPECT_EQ(replies[1].at("ok"), true);
  // The value is the native side's JSON text as it stands, as over HTTP: records keep their key
  // order.
  EXPECT_EQ(texts[2], R"({"id":2,"ok":true,"value":)" + post("get_root_folders", "").body + "}");
  EXPECT_NE(texts[2].find(R"([{"id":")" + id + R"(","path":)"), std::string::npos) << texts[2];
  EXPECT_EQ(replies[3].dump(), R"({"id":3,"ok":false,"error":"未找到根文件夹"})");
  EXPECT_EQ(replies[4].at("error"), "Command plugin:window|set_title not allowed by ACL");
  EXPECT_EQ(replies[5].dump(), R"({"id":5,"ok":true,"value":"0.1.0"})");
  EXPECT_EQ(replies[6].at("ok"), false);
  EXPECT_TRUE(replies[6].at("error").get<std::string>().starts_with("invalid bridge message"));

  // A message that names no id cannot be answered: the socket is closed.
  socket->send(R"({"command":"get_root_folders"})");
  EXPECT_TRUE(socket->receive().empty());
  EXPECT_TRUE(socket->closed());
  EXPECT_EQ(root_count(), 1u);
}

TEST_F(BrowserModeTest, TheCommandSocketReadsAMessageAtMost512LevelsDeep) {
  const auto message = [](std::size_t arrays) {
    return R"({"id":1,"command":"check_file_exists","args":)" + nested(arrays) + "}";
  };
  {
    // The message is one level, its arguments the next: 512 in all is read and answered.
    const auto socket = page_socket();
    ASSERT_TRUE(socket->open());
    socket->send(message(510));
    EXPECT_EQ(Json::parse(socket->receive()).at("error"),
              "invalid args `path` for command `check_file_exists`: invalid type: sequence, "
              "expected a string");
  }
  // Deeper, the message cannot be read for its id: the socket closes, and the server goes on.
  for (const std::size_t arrays : {std::size_t{511}, std::size_t{200'000}}) {
    const auto socket = page_socket();
    ASSERT_TRUE(socket->open());
    socket->send(message(arrays));
    EXPECT_TRUE(socket->receive().empty()) << arrays;
    EXPECT_TRUE(socket->closed()) << arrays;
  }
  const auto socket = page_socket();
  ASSERT_TRUE(socket->open());
  socket->send(R"({"id":2,"command":"get_root_folders"})");
  EXPECT_EQ(socket->receive(), R"({"id":2,"ok":true,"value":[]})");
}

TEST_F(BrowserModeTest, TheCommandSocketOpensOnlyForTheOwnPageWithTheToken) {
  const std::string token = server_->token();
  const std::string port = std::to_string(server_->port());
  // The checks are the table of browser_request_policy_test.cpp; here the server applies them.
  const Fields foreign{{"Origin", "http://127.0.0.1:1"},
                       {"Sec-WebSocket-Protocol", "reelkeeper, token." + token}};
  Fields handshake{{"Host", host()},
                   {"Upgrade", "websocket"},
                   {"Connection", "Upgrade"},
                   {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                   {"Sec-WebSocket-Version", "13"}};
  handshake.insert(handshake.end(), foreign.begin(), foreign.end());
  const Reply refused = send("GET", "/ipc", handshake);
  EXPECT_EQ(refused.status, 403u);
  EXPECT_EQ(refused.body, "forbidden: missing or foreign Origin\n");
  EXPECT_FALSE(SocketClient(server_->port(), host(), foreign).open());
  // The other own origin opens it, with the items in any order and spacing.
  SocketClient other(server_->port(), "localhost:" + port,
                     {{"Origin", "http://localhost:" + port},
                      {"Sec-WebSocket-Protocol", "token." + token + ",reelkeeper"}});
  ASSERT_TRUE(other.open());
  other.send(R"({"id":1,"command":"get_root_folders","args":{}})");
  EXPECT_EQ(other.receive(), R"({"id":1,"ok":true,"value":[]})");

  // A message beyond the body limit closes the socket unread.
  BrowserOptions options;
  options.body_limit = 4096;
  start(options);
  const auto socket = page_socket();
  ASSERT_TRUE(socket->open());
  test::TempDir dir;
  socket->send(R"({"id":1,"command":"add_root_folder","args":{"path":")" + dir.path().string() +
               std::string(5000, '/') + R"("}})");
  EXPECT_TRUE(socket->receive().empty());
  EXPECT_TRUE(socket->closed());
  EXPECT_EQ(root_count(), 0u);
}

TEST_F(BrowserModeTest, TheCommandSocketWaitsOutALongCommandAndClosesOnASilentPeer) {
  test::TempDir dir;
  const std::string root_id = start_with_slow_root(dir);
  ASSERT_FALSE(root_id.empty());

  // A client that never reads nor answers the server's pings.
  SocketClient silent(server_->port(), host(),
                      {{"Origin", own_origin()},
                       {"Sec-WebSocket-Protocol", "reelkeeper, token." + server_->token()}});
  ASSERT_TRUE(silent.open());

  // The page waits for the scan's reply, reading (and so answering pings) all along.
  const auto socket = page_socket();
  ASSERT_TRUE(socket->open());
  const auto began = std::chrono::steady_clock::now();
  socket->send(R"({"id":9,"command":"scan_directory","args":{"rootId":")" + root_id + R"("}})");
  const std::string reply = socket->receive();
  EXPECT_GT(std::chrono::steady_clock::now() - began, kShortIoTimeout);
  ASSERT_FALSE(reply.empty());
  EXPECT_EQ(Json::parse(reply).at("value").at("path"), (dir / "library").string());

  // By now the silent one was pinged and given up on: what it reads ends with the close.
  while (!silent.receive().empty()) {
  }
  EXPECT_TRUE(silent.closed());
}

TEST_F(BrowserModeTest, ACommandSocketFullOfCommandsWaitsForThemAndDropsAPeerThatTakesNoReplies) {
  test::TempDir dir;
  const std::string root_id = start_with_slow_root(dir);
  ASSERT_FALSE(root_id.empty());

  // A long scan with far more commands queued behind it than the socket takes at once: the
  // server stops reading the socket, and the page, which waits, still gets every reply.
  {
    const auto socket = page_socket();
    ASSERT_TRUE(socket->open());
    socket->send(R"({"id":0,"command":"scan_directory","args":{"rootId":")" + root_id + R"("}})");
    constexpr int kQueued = 150;
    for (int id = 1; id <= kQueued; ++id) {
      socket->send(R"({"id":)" + std::to_string(id) + R"(,"command":"get_root_folders"})");
    }
    std::set<std::uint64_t> answered;
    for (int i = 0; i <= kQueued; ++i) {
      const std::string text = socket->receive();
      ASSERT_FALSE(text.empty()) << "closed after " << i << " replies";
      const Json reply = Json::parse(text);
      EXPECT_EQ(reply.at("ok"), true) << text;
      answered.insert(reply.at("id").get<std::uint64_t>());
    }
    EXPECT_EQ(answered.size(), static_cast<std::size_t>(kQueued + 1));
  }

  // A peer that sends commands with large replies and never reads one: once the replies back up,
  // the server reads no more of it and gives it up, instead of holding reply after reply.
  test::write_file(dir / "cover.jpg", std::string(128 * 1024, 'c'));
  const std::string read_cover = R"(,"command":"read_image_as_base64","args":{"imagePath":")" +
                                 (dir / "cover.jpg").string() + R"("}})";
  const auto greedy = page_socket();
  ASSERT_TRUE(greedy->open());
  constexpr int kSent = 100;
  for (int id = 1; id <= kSent; ++id) greedy->send(R"({"id":)" + std::to_string(id) + read_cover);
  EXPECT_TRUE(greedy->wait_until_server_ends(30s));
  int replies = 0;
  while (!greedy->receive().empty()) ++replies;
  EXPECT_TRUE(greedy->closed());
  EXPECT_LT(replies, kSent);
}

// One WebSocket frame as a client writes it: FIN, the reserved bits and the opcode in `first`,
// the payload masked with a fixed key unless `masked` is false.
std::string client_frame(unsigned char first, std::string_view payload, bool masked = true) {
  std::string frame(1, static_cast<char>(first));
  const unsigned char mask_bit = masked ? 0x80 : 0x00;
  if (payload.size() < 126) {
    frame += static_cast<char>(mask_bit | payload.size());
  } else {
    frame += static_cast<char>(mask_bit | 126);
    frame += static_cast<char>(payload.size() >> 8);
    frame += static_cast<char>(payload.size() & 0xff);
  }
  const char key[4] = {0x12, 0x34, 0x56, 0x78};
  if (masked) frame.append(key, 4);
  for (std::size_t i = 0; i < payload.size(); ++i) {
    frame += masked ? static_cast<char>(payload[i] ^ key[i % 4]) : payload[i];
  }
  return frame;
}

TEST_F(BrowserModeTest, TheCommandSocketClosesOnFramesThatBreakTheProtocol) {
  test::TempDir dir;
  const std::string add =
      R"({"id":1,"command":"add_root_folder","args":{"path":")" + dir.path().string() + R"("}})";
  const std::string handshake =
      request_text("GET", "/ipc",
                   {{"Host", host()},
                    {"Upgrade", "websocket"},
                    {"Connection", "Upgrade"},
                    {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                    {"Sec-WebSocket-Version", "13"},
                    {"Origin", own_origin()},
                    {"Sec-WebSocket-Protocol", "reelkeeper, token." + server_->token()}},
                   {});
  const auto opened = [&](Client& client) {
    client.send_all(handshake);
    return parse_reply(client.read_response()).status == 101;
  };
  struct Case {
    const char* what;
    std::string frame;
  } cases[] = {
      {"unmasked", client_frame(0x81, add, false)},
      {"reserved bit without an extension", client_frame(0xC1, add)},
      {"reserved opcode", client_frame(0x83, add)},
      {"control frame over 125 bytes", client_frame(0x89, std::string(126, 'p'))},
      {"fragmented control frame", client_frame(0x09, "p")},
      {"continuation without a start", client_frame(0x80, add)},
      {"text that is not UTF-8", client_frame(0x81, add.substr(0, 30) + "\xff\xfe" + "\"}}")},
  };
  for (const Case& c : cases) {
    Client client(port());
    ASSERT_TRUE(opened(client)) << c.what;
    client.send_all(c.frame);
    const std::string rest = client.read_until_closed();
    EXPECT_TRUE(client.closed()) << c.what;
    // What comes back, if anything, is the server's close frame, never a reply.
    EXPECT_TRUE(rest.empty() || static_cast<unsigned char>(rest[0]) == 0x88) << c.what;
  }
  EXPECT_EQ(root_count(), 0u);

  // The same command in a proper frame runs and is answered.
  Client client(port());
  ASSERT_TRUE(opened(client));
  client.send_all(client_frame(0x81, add));
  std::string reply;
  while (reply.find('}') == std::string::npos) {
    const std::string more = client.read_some();
    ASSERT_FALSE(more.empty()) << reply;
    reply += more;
  }
  EXPECT_EQ(static_cast<unsigned char>(reply[0]), 0x81);  // a text frame from the server
  EXPECT_NE(reply.find(R"({"id":1,"ok":true,"value":")"), std::string::npos) << reply;
  EXPECT_EQ(root_count(), 1u);
}

TEST_F(BrowserModeTest, BodiesAreReadOnlyForAllowedRequestsAndWithinTheLimit) {
  // A client without the token announces a large body and sends none of it: the answer comes at
  // once, so the server did not wait for the body.
  {
    Client client(port());
    client.send_all("POST /ipc/get_root_folders HTTP/1.1\r\nHost: " + host() +
                    "\r\nContent-Length: 15000000\r\n\r\n");
    const Reply reply = parse_reply(client.read_until_closed());
    EXPECT_EQ(reply.status, 403u);
    EXPECT_TRUE(client.closed());
  }

  // Forty such clients sending their 15 MB for real leave the server's memory where it was.
  const std::string chunk(64 * 1024, 'x');
  const std::size_t before = resident_bytes();
  std::vector<std::thread> clients;
  for (int i = 0; i < 40; ++i) {
    clients.emplace_back([&] {
      Client client(port());
      if (!client.send_all("POST /ipc/add_root_folder HTTP/1.1\r\nHost: " + host() +
                           "\r\nContent-Length: 15000000\r\n\r\n")) {
        return;
      }
      for (std::size_t sent = 0; sent < 15'000'000 && client.send_all(chunk);
           sent += chunk.size()) {
      }
    });
  }
  for (std::thread& client : clients) client.join();
  const std::size_t after = resident_bytes();
  std::printf("resident before the 40 clients: %zu MiB, after: %zu MiB\n", before >> 20,
              after >> 20);
  EXPECT_LT(after, before + 64 * 1024 * 1024) << "resident " << before << " -> " << after;

  // With the token, a body beyond the limit is refused: announced, or sent in chunks.
  BrowserOptions options;
  options.body_limit = 4096;
  start(options);
  test::TempDir dir;
  const std::string long_path = Json{{"path", dir.path().string() + std::string(5000, '/')}}.dump();
  const Fields allowed{{"Host", host()}, {"X-Reelkeeper-Token", server_->token()}};
  EXPECT_EQ(send("POST", "/ipc/add_root_folder", allowed, long_path).status, 413u);
  Fields chunked = allowed;
  chunked.emplace_back("Transfer-Encoding", "chunked");
  std::ostringstream body;
  body << std::hex << long_path.size() << "\r\n" << long_path << "\r\n0\r\n\r\n";
  EXPECT_EQ(send("POST", "/ipc/add_root_folder", chunked, body.str()).status, 413u);
  EXPECT_EQ(root_count(), 0u);
  // Within the limit it runs.
  EXPECT_EQ(post("add_root_folder", Json{{"path", dir.path().string()}}.dump()).status, 200u);
  EXPECT_EQ(root_count(), 1u);
}

TEST_F(BrowserModeTest, IdleAndSlowClientsAreClosedWhileALongCommandIsAnswered) {
  test::TempDir dir;
  const std::string root_id = start_with_slow_root(dir);
  ASSERT_FALSE(root_id.empty());

  Reply scanned;
  std::chrono::steady_clock::duration scan_time{};
  std::thread scan([&] {
    const auto began = std::chrono::steady_clock::now();
    scanned = post("scan_directory", Json{{"rootId", root_id}}.dump());
    scan_time = std::chrono::steady_clock::now() - began;
  });

  Client idle(port());
  idle.read_until_closed();
  EXPECT_TRUE(idle.closed()) << "an idle connection stayed open";

  // One byte of header at a time, each well within the time-out: the whole header is bounded.
  Client slow(port());
  const std::string header = "GET / HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
  bool open = true;
  for (std::size_t i = 0; i + 1 < header.size() && open; ++i) {
    open = slow.send_all(header.substr(i, 1));
    std::this_thread::sleep_for(200ms);
    if (i > 50) open = false;
  }
  EXPECT_TRUE(slow.read_until_closed().empty());
  EXPECT_TRUE(slow.closed()) << "a slow header was waited for";

  scan.join();
  EXPECT_EQ(scanned.status, 200u) << scanned.body;
  EXPECT_GT(scan_time, kShortIoTimeout);
  EXPECT_EQ(Json::parse(scanned.body).at("path"), (dir / "library").string());
}

TEST_F(BrowserModeTest, AtTheConnectionCapTheLongestWaitingConnectionMakesRoom) {
  BrowserOptions options;
  options.max_connections = 4;
  start(options);
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 4; ++i) idle.push_back(std::make_unique<Client>(port()));
  // Connections are taken in the order they came: the four are in before the page is asked for.
  const Reply page = send("GET", "/", {{"Host", host()}});
  EXPECT_EQ(page.status, 200u);
  idle.front()->read_until_closed();
  EXPECT_TRUE(idle.front()->closed());
  EXPECT_EQ(post("get_root_folders", "").status, 200u);
}

TEST_F(BrowserModeTest, ListeningAndAcceptedSocketsAreCloseOnExec) {
  Client client(port());
  client.send_all(request_text("GET", "/", {{"Host", host()}}, {}));
  ASSERT_EQ(parse_reply(client.read_response()).status, 200u);
  // The server keeps the connection; find its sockets by their local port.
  int found = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        address.sin_family != AF_INET || ntohs(address.sin_port) != port()) {
      continue;
    }
    ++found;
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
  }
  EXPECT_GE(found, 2);  // the listening socket and the connection
}

TEST(BrowserModeStart, ATakenPortFallsBackToTheNextFreeOneOrIsReported) {
  const AppContext context = build_context();
  auto state = create_app_state();
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
  const std::uint16_t busy = taken.local_endpoint().port();

  BrowserOptions exact;
  exact.port = busy;
  auto refused = BrowserServer::create(*state, context, exact);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("cannot listen on 127.0.0.1:" + std::to_string(busy)))
      << refused.error();

  if (busy > 65535 - 8) GTEST_SKIP() << "no room above port " << busy;
  BrowserOptions fallback = exact;
  fallback.fallback_ports = 8;
  auto next = BrowserServer::create(*state, context, fallback);
  ASSERT_TRUE(next.has_value()) << next.error();
  EXPECT_GT((*next)->port(), busy);
  EXPECT_LE((*next)->port(), busy + 8);
}

}  // namespace
}  // namespace rk::shell
