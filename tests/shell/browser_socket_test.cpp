// SPDX-License-Identifier: MIT
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shell/browser_fixture.hpp"

namespace rk::shell {
namespace {

using namespace browser_test;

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

// The command that adds `folder` as a root: its effect shows in root_count.
std::string add_message(std::uint64_t id, const std::filesystem::path& folder) {
  return R"({"id":)" + std::to_string(id) + R"(,"command":"add_root_folder","args":{"path":")" +
         folder.string() + R"("}})";
}

// Frames as the server writes them (unmasked): each one's first byte and its payload.
using Frames = std::vector<std::pair<unsigned char, std::string>>;

// Reads until the server ends the connection (or the client's bound passes), answering the
// server's close frame as a browser would; what the server sent, frame by frame.
Frames frames_until_closed(Client& client) {
  Frames frames;
  std::string data;
  std::size_t at = 0;
  for (;;) {
    const std::string more = client.read_some();
    if (more.empty()) break;
    data += more;
    while (data.size() - at >= 2) {
      std::size_t length = static_cast<unsigned char>(data[at + 1]) & 0x7f;
      std::size_t head = 2;
      if (length >= 126) {
        head += length == 126 ? 2 : 8;
        if (data.size() - at < head) break;
        length = 0;
        for (std::size_t i = 2; i < head; ++i) {
          length = length << 8 | static_cast<unsigned char>(data[at + i]);
        }
      }
      if (data.size() - at < head + length) break;
      const auto first = static_cast<unsigned char>(data[at]);
      frames.emplace_back(first, data.substr(at + head, length));
      at += head + length;
      if (first == 0x88) client.send_all(client_frame(0x88, frames.back().second));
    }
  }
  client.read_until_closed();
  return frames;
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
  Fields fields = handshake({{"Host", host()}});
  fields.insert(fields.end(), foreign.begin(), foreign.end());
  const Reply refused = send("GET", "/ipc", fields);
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

TEST_F(BrowserModeTest, ASocketThatStartsToCloseReadsAndRunsNothingMore) {
  test::TempDir dir;
  // Each case in one write, so that the server has all of it before it handles the first message.
  struct Case {
    const char* what;
    std::string frames;
  } cases[] = {
      {"two messages without an id",
       client_frame(0x81, R"({"command":"get_root_folders"})") + client_frame(0x81, "[1]")},
      {"a command after a message without an id",
       client_frame(0x81, "{}") + client_frame(0x81, add_message(1, dir.path()))},
  };
  for (const Case& c : cases) {
    Client client(port());
    ASSERT_TRUE(open_raw(client)) << c.what;
    client.send_all(c.frames);
    const Frames frames = frames_until_closed(client);
    EXPECT_TRUE(client.closed()) << c.what;
    // One close with 1008, and no reply.
    EXPECT_EQ(frames, (Frames{{0x88, "\x03\xf0"}})) << c.what;
  }
  EXPECT_EQ(root_count(), 0u);
}

TEST_F(BrowserModeTest, SocketsClosedForAMessageWithoutAnIdGiveBackTheirPlace) {
  BrowserOptions options;
  options.max_connections = 4;
  options.io_timeout = kShortIoTimeout;
  start(options);
  // More sockets, one after another, than the cap holds: each sends two messages that cannot be
  // answered, and its peer either goes at once or stays and never answers the close.
  std::vector<std::unique_ptr<Client>> silent;
  for (int i = 0; i < 6; ++i) {
    // A socket's place comes back when the server has seen it go, at the server's own pace.
    std::unique_ptr<Client> client;
    test::poll_until(
        [&] {
          auto next = std::make_unique<Client>(port());
          if (open_raw(*next)) client = std::move(next);
          return client != nullptr;
        },
        5s, 20ms);
    ASSERT_TRUE(client) << "socket " << i << " did not open";
    client->send_all(client_frame(0x81, "{}") + client_frame(0x81, "{}"));
    if (i % 2 == 1) silent.push_back(std::move(client));
  }
  EXPECT_EQ(send("GET", "/", {{"Host", host()}}).status, 200u);
  // Even a peer that never answers the close is let go.
  for (const auto& client : silent) {
    client->read_until_closed();
    EXPECT_TRUE(client->closed());
  }
}

TEST_F(BrowserModeTest, ACommandSocketReadsNoMoreWhileItsRepliesBackUp) {
  test::TempDir dir;
  // A reply (some 13 MiB) far larger than what the kernel holds for a client that reads nothing
  // (its small receive buffer and the server's send buffer): its write cannot complete, and it
  // stays among the replies in flight, until the client reads.
  test::write_file(dir / "cover.jpg", std::string(10 * 1024 * 1024, 'c'));
  const std::string read_cover =
      R"({"id":0,"command":"read_image_as_base64","args":{"imagePath":")" +
      (dir / "cover.jpg").string() + R"("}})";
  constexpr std::size_t kSent = 100;
  struct Case {
    const char* what;
    std::size_t reply_limit;
    std::size_t most_run;  // commands run after the large one while the client reads nothing
  } cases[] = {
      // The large reply is the 64th message in flight.
      {"64 messages in flight", BrowserOptions{}.socket_reply_limit, 63},
      // The message read while the reply was on its way still runs.
      {"replies over the byte bound", 1024 * 1024, 1},
  };
  for (const Case& c : cases) {
    BrowserOptions options;
    options.socket_reply_limit = c.reply_limit;
    start(options);
    const std::size_t before = root_count();
    const auto socket = page_socket(64 * 1024);
    ASSERT_TRUE(socket->open()) << c.what;
    socket->send(read_cover);
    test::poll_until([&] { return socket->unread() > 0; }, 20s);
    ASSERT_GT(socket->unread(), 0u) << c.what << ": the large reply never came";
    for (std::size_t id = 1; id <= kSent; ++id) {
      socket->send(add_message(id, dir.path()));
    }
    const auto ran = [&] { return root_count() - before; };
    test::poll_until([&] { return ran() >= c.most_run; }, 20s);
    // Up to the bound and no further, however long the client reads nothing.
    for (int look = 0; look < 10; ++look) {
      ASSERT_EQ(ran(), c.most_run) << c.what;
      std::this_thread::sleep_for(50ms);
    }
    // Once the client reads, the rest is read and run, and every command is answered.
    std::set<std::uint64_t> answered;
    for (std::size_t i = 0; i <= kSent; ++i) {
      const std::string text = socket->receive();
      ASSERT_FALSE(text.empty()) << c.what << ": closed after " << i << " replies";
      const Json reply = Json::parse(text);
      EXPECT_EQ(reply.at("ok"), true) << c.what;
      answered.insert(reply.at("id").get<std::uint64_t>());
    }
    EXPECT_EQ(answered.size(), kSent + 1) << c.what;
    EXPECT_EQ(ran(), kSent) << c.what;
  }
}

TEST_F(BrowserModeTest, TheCommandSocketClosesOnFramesThatBreakTheProtocol) {
  test::TempDir dir;
  const std::string add = add_message(1, dir.path());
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
    ASSERT_TRUE(open_raw(client)) << c.what;
    client.send_all(c.frame);
    const std::string rest = client.read_until_closed();
    EXPECT_TRUE(client.closed()) << c.what;
    // What comes back, if anything, is the server's close frame, never a reply.
    EXPECT_TRUE(rest.empty() || static_cast<unsigned char>(rest[0]) == 0x88) << c.what;
  }
  EXPECT_EQ(root_count(), 0u);

  // The same command in a proper frame runs and is answered.
  Client client(port());
  ASSERT_TRUE(open_raw(client));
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

}  // namespace
}  // namespace rk::shell
