// SPDX-License-Identifier: MIT
#include <sstream>
#include <thread>
#include <vector>

#include "shell/browser_fixture.hpp"

namespace rk::shell {
namespace {

using namespace browser_test;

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

  // Forty such clients at once sending their body for real, far more than the kernels hold of
  // it and within a body limit that would let it through: each is answered before its body has
  // gone, so none was read into the server before the refusal.
  {
    BrowserOptions options;
    options.body_limit = 64 * 1024 * 1024;
    start(options);
    constexpr std::size_t kBody = 16 * 1024 * 1024;
    const std::string head = "POST /ipc/add_root_folder HTTP/1.1\r\nHost: " + host() +
                             "\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n";
    std::vector<std::size_t> sent(40);
    std::vector<Reply> replies(sent.size());
    std::vector<std::thread> clients;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      clients.emplace_back([&, i] {
        Client client(port());
        client.limit_send_buffer(64 * 1024);
        sent[i] = client.send_until_answered(head, kBody);
        replies[i] = parse_reply(client.read_until_closed());
      });
    }
    for (std::thread& client : clients) client.join();
    for (std::size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(replies[i].status, 403u) << "client " << i;
      EXPECT_LT(sent[i], kBody) << "client " << i;
    }
  }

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

// A refusal leaves the body unread. A client that writes its whole request before it reads, as
// simple clients do, still gets to write it and then reads the whole reply.
TEST_F(BrowserModeTest, RefusedClientsThatSendTheirBodyFirstReadTheWholeReply) {
  BrowserOptions options;
  options.body_limit = 64 * 1024;
  start(options);
  // Several times what the two kernels hold of it, and within what the server still reads.
  const std::string body(768 * 1024, 'x');
  const Fields allowed{{"Host", host()}, {"X-Reelkeeper-Token", server_->token()}};
  Fields chunked = allowed;
  chunked.emplace_back("Transfer-Encoding", "chunked");
  std::ostringstream in_chunks;
  in_chunks << std::hex << body.size() << "\r\n" << body << "\r\n0\r\n\r\n";
  const struct {
    const char* what;
    Fields fields;
    std::string body;
    unsigned status;
    std::string text;
  } cases[] = {
      {"without the token", {{"Host", host()}}, body, 403, "forbidden: missing or wrong token\n"},
      {"announced over the limit", allowed, body, 413, "request body too large\n"},
      {"found over the limit", chunked, in_chunks.str(), 413, "request body too large\n"},
  };
  for (const auto& c : cases) {
    Client client(port());
    client.limit_send_buffer(64 * 1024);
    EXPECT_TRUE(client.send_all(request_text("POST", "/ipc/add_root_folder", c.fields, c.body)))
        << c.what << ": the request was cut off";
    const Reply reply = parse_reply(client.read_until_closed());
    EXPECT_EQ(reply.status, c.status) << c.what;
    EXPECT_EQ(reply.body, c.text) << c.what;
    EXPECT_TRUE(client.closed()) << c.what;
  }
  EXPECT_EQ(root_count(), 0u);
}

// No other page may frame the app, whatever it is sent; the page that answers the start address,
// which holds the token, and every other address naming no asset is kept by no cache.
TEST_F(BrowserModeTest, NoResponseMayBeFramedAndTheStartDocumentIsNotStored) {
  BrowserOptions options;
  options.body_limit = 64;
  start(options);
  const std::string token = server_->token();
  const Fields plain{{"Host", host()}};
  const Fields command{{"Host", host()}, {"X-Reelkeeper-Token", token}};
  const Fields socket_checks{{"Host", host()},
                             {"Origin", own_origin()},
                             {"Sec-WebSocket-Protocol", "reelkeeper, token." + token}};
  Fields keyless = socket_checks;
  keyless.insert(
      keyless.end(),
      {{"Upgrade", "websocket"}, {"Connection", "Upgrade"}, {"Sec-WebSocket-Version", "13"}});
  const struct {
    const char* what;
    std::string method, target;
    Fields fields;
    std::string body;
    unsigned status;
    std::string cache_control;
  } cases[] = {
      {"the start address", "GET", "/?token=" + token, plain, "", 200, "no-store"},
      {"an address naming no asset", "GET", "/folder/video", plain, "", 200, "no-store"},
      {"the page by its name", "GET", "/index.html", plain, "", 200, "no-store"},
      {"an asset", "GET", "/placeholder-cover.jpg", plain, "", 200, ""},
      {"a command's value", "POST", "/ipc/get_root_folders", command, "", 200, "no-store"},
      {"a command's rejection", "POST", "/ipc/nope", command, "{}", 400, "no-store"},
      {"an earlier start's address", "GET", "/?token=wrong", plain, "", 403, ""},
      {"a command without the token", "POST", "/ipc/get_root_folders", plain, "", 403, ""},
      {"another method", "OPTIONS", "/ipc/get_root_folders", plain, "", 405, ""},
      {"a body over the limit", "POST", "/ipc/get_root_folders", command, std::string(65, ' '), 413,
       ""},
      {"the socket's handshake", "GET", "/ipc", handshake(socket_checks), "", 101, ""},
      {"a socket without the token", "GET", "/ipc",
       handshake(
           {{"Host", host()}, {"Origin", own_origin()}, {"Sec-WebSocket-Protocol", "reelkeeper"}}),
       "", 403, ""},
      {"a handshake without a key", "GET", "/ipc", keyless, "", 400, ""},
  };
  for (const auto& c : cases) {
    const Reply reply = send(c.method, c.target, c.fields, c.body);
    EXPECT_EQ(reply.status, c.status) << c.what;
    EXPECT_EQ(header_value(reply, "Content-Security-Policy"), "frame-ancestors 'none'") << c.what;
    EXPECT_EQ(header_value(reply, "X-Frame-Options"), "DENY") << c.what;
    EXPECT_EQ(header_value(reply, "Cache-Control"), c.cache_control) << c.what;
  }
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

}  // namespace
}  // namespace rk::shell
