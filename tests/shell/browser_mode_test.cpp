// SPDX-License-Identifier: MIT
#include "shell/browser_mode.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <filesystem>
#include <regex>
#include <thread>

#include "commands/app_state.hpp"
#include "support/fixtures.hpp"

namespace rk::shell {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

struct Reply {
  unsigned status = 0;
  std::string body;
  std::string content_type;
  std::string set_cookie;
};

struct Headers {
  std::string host;  // empty: 127.0.0.1:PORT
  std::string cookie;
  std::string token;
};

class BrowserModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = BrowserServer::create(*state_, context_, 0);
    ASSERT_TRUE(created.has_value()) << created.error();
    server_ = std::move(*created);
    thread_ = std::thread([this] { server_->run(false); });
  }
  void TearDown() override {
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(server_->port()); }

  Reply send(http::verb method, const std::string& target, const std::string& body,
             const Headers& headers) {
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), server_->port()));
    http::request<http::string_body> request{method, target, 11};
    request.set(http::field::host, headers.host.empty() ? host() : headers.host);
    if (!headers.cookie.empty()) request.set(http::field::cookie, headers.cookie);
    if (!headers.token.empty()) request.set("X-Reelkeeper-Token", headers.token);
    request.body() = body;
    request.prepare_payload();
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    return {response.result_int(), response.body(),
            std::string(response[http::field::content_type]),
            std::string(response[http::field::set_cookie])};
  }

  Reply post(const std::string& name, const std::string& body, Headers headers = {}) {
    if (headers.cookie.empty() && headers.token.empty()) headers.token = server_->token();
    return send(http::verb::post, "/ipc/" + name, body, headers);
  }

  std::size_t root_count() { return Json::parse(post("get_root_folders", "").body).size(); }

  const AppContext context_ = build_context();
  std::unique_ptr<AppState> state_ = create_app_state();
  std::unique_ptr<BrowserServer> server_;
  std::thread thread_;
};

TEST_F(BrowserModeTest, StartAddressCarriesAFreshUrlSafeToken) {
  EXPECT_TRUE(std::regex_match(server_->token(), std::regex("[A-Za-z0-9_-]{32,}")));
  EXPECT_NE(server_->token(), new_browser_token());
  EXPECT_EQ(server_->start_url(), "http://" + host() + "/?token=" + server_->token());
}

TEST_F(BrowserModeTest, PageIsServedAndTheStartAddressSetsTheCookie) {
  const Reply page = send(http::verb::get, "/?token=" + server_->token(), "", {});
  EXPECT_EQ(page.status, 200u);
  EXPECT_EQ(page.content_type, "text/html");
  EXPECT_NE(page.body.find("<html"), std::string::npos);
  EXPECT_EQ(page.set_cookie,
            "reelkeeper_token=" + server_->token() + "; Path=/; HttpOnly; SameSite=Strict");

  const Reply fallback = send(http::verb::get, "/folder/video", "", {});
  EXPECT_EQ(fallback.status, 200u);
  EXPECT_EQ(fallback.body, page.body);
  EXPECT_TRUE(fallback.set_cookie.empty());
  EXPECT_EQ(send(http::verb::get, "/placeholder-cover.jpg", "", {}).content_type, "image/jpeg");

  // The cookie alone authorises commands.
  const Reply roots =
      post("get_root_folders", "{}", {"", "other=1; reelkeeper_token=" + server_->token(), ""});
  EXPECT_EQ(roots.status, 200u);
  EXPECT_EQ(roots.body, "[]");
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
  };
  for (const Case& c : cases) {
    const Reply reply = post(c.name, c.body);
    EXPECT_EQ(reply.status, c.status) << c.name;
    EXPECT_EQ(reply.body, c.reply) << c.name;
    EXPECT_EQ(reply.content_type, "application/json") << c.name;
  }
  const Reply dialog =
      post("plugin%3Adialog%7Copen", R"({"options":{"directory":true,"multiple":false}})");
  EXPECT_EQ(dialog.status, 400u);
  EXPECT_NE(dialog.body.find("browser mode"), std::string::npos) << dialog.body;
}

TEST_F(BrowserModeTest, RequestsFailingTheChecksGet403AndRunNothing) {
  test::TempDir dir;
  const std::string add = Json{{"path", dir.path().string()}}.dump();
  const std::string port = std::to_string(server_->port());
  struct Case {
    const char* what;
    Headers headers;
  } cases[] = {
      // {Host, Cookie, X-Reelkeeper-Token}; an empty Host means 127.0.0.1:PORT.
      {"missing token", {"", "", ""}},
      {"wrong token", {"", "", std::string(server_->token().size(), 'A')}},
      {"token prefix", {"", "", server_->token().substr(0, 10)}},
      {"wrong cookie", {"", "reelkeeper_token=nope", ""}},
      {"token in another cookie", {"", "other=" + server_->token(), ""}},
      {"foreign Host", {"evil.example:" + port, "", server_->token()}},
      {"Host without port", {"127.0.0.1", "", server_->token()}},
      {"Host of another port", {"localhost:1", "", server_->token()}},
  };
  for (const Case& c : cases) {
    // Sent bare: `post` would fill in the real token.
    const Reply reply = send(http::verb::post, "/ipc/add_root_folder", add, c.headers);
    EXPECT_EQ(reply.status, 403u) << c.what;
  }
  EXPECT_EQ(root_count(), 0u);
  EXPECT_EQ(send(http::verb::get, "/", "", {"evil.example:" + port, "", ""}).status, 403u);
  EXPECT_EQ(send(http::verb::get, "/?token=wrong", "", {}).status, 403u);

  // localhost:PORT is the other accepted Host; the same request now runs.
  const Reply added = post("add_root_folder", add, {"localhost:" + port, "", server_->token()});
  EXPECT_EQ(added.status, 200u) << added.body;
  EXPECT_EQ(root_count(), 1u);
}

TEST_F(BrowserModeTest, ListeningAndAcceptedSocketsAreCloseOnExec) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), server_->port()));
  http::request<http::string_body> request{http::verb::get, "/", 11};
  request.set(http::field::host, host());
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(stream, buffer, response);
  ASSERT_EQ(response.result_int(), 200u);
  // The server keeps the connection open; find its sockets by their local port.
  int found = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        address.sin_family != AF_INET || ntohs(address.sin_port) != server_->port()) {
      continue;
    }
    ++found;
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
  }
  EXPECT_GE(found, 2);  // the listening socket and the connection
}

TEST(BrowserModeStart, BusyPortIsReportedWithTheAddress) {
  const AppContext context = build_context();
  auto state = create_app_state();
  auto first = BrowserServer::create(*state, context, 0);
  ASSERT_TRUE(first.has_value());
  auto second = BrowserServer::create(*state, context, (*first)->port());
  ASSERT_FALSE(second.has_value());
  EXPECT_TRUE(
      second.error().starts_with("cannot listen on 127.0.0.1:" + std::to_string((*first)->port())))
      << second.error();
}

}  // namespace
}  // namespace rk::shell
