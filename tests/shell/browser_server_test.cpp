// SPDX-License-Identifier: MIT
#include <fcntl.h>

#include <filesystem>
#include <regex>

#include "shell/browser_fixture.hpp"

namespace rk::shell {
namespace {

using namespace browser_test;

TEST_F(BrowserModeTest, StartAddressCarriesAFreshUrlSafeToken) {
  EXPECT_TRUE(std::regex_match(server_->token(), std::regex("[A-Za-z0-9_-]{32,}")));
  EXPECT_NE(server_->token(), new_browser_token());
  EXPECT_EQ(server_->start_url(), "http://" + host() + "/?token=" + server_->token());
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

TEST_F(BrowserModeTest, CommandSocketsTakeHalfTheCapAndLeaveTheRestToThePage) {
  BrowserOptions options;
  options.max_connections = 4;
  start(options);
  auto first = page_socket();
  const auto second = page_socket();
  ASSERT_TRUE(first->open());
  ASSERT_TRUE(second->open());
  // A third is refused before it opens; the page falls back to its commands over HTTP.
  const Reply refused = send("GET", "/ipc", socket_handshake());
  EXPECT_EQ(refused.status, 503u);
  EXPECT_EQ(refused.body, "too many command sockets\n");
  EXPECT_EQ(send("GET", "/", {{"Host", host()}}).status, 200u);
  EXPECT_EQ(post("get_root_folders", "").status, 200u);
  // A socket that goes gives its place to the next, once the server has seen it go.
  first.reset();
  EXPECT_TRUE(test::poll_until([&] { return page_socket()->open(); }, 5s, 20ms));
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
