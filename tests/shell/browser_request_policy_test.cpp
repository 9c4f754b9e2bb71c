// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "shell/browser/request_policy.hpp"
#include "shell/browser_fixture.hpp"

namespace rk::shell::browser {
namespace {

namespace http = boost::beast::http;
using browser_test::Fields;
using browser_test::handshake;

// A fixed port used to build the expected Host and Origin values and passed to request_refusal.
// Cases that use port 1 or another host name differ from it in exactly one part.
constexpr std::uint16_t kPort = 61480;
// The token request_refusal should accept. The wrong-token cases use a string of the same length
// made entirely of 'A', or its first 10 characters, so neither a length check nor a prefix match
// alone can pass them.
const std::string kToken = "k3Y_of-the-start-0123456789abcdefghijklmnop";

// Builds a request header in memory with no socket or server, so the policy can be checked on its
// own.
RequestHeader header_of(http::verb method, const std::string& target, const Fields& fields) {
  RequestHeader header;
  header.method(method);
  header.target(target);
  // Fields are inserted in table order. Beast's insert appends rather than replaces, so a name
  // given twice gives two fields, which the "two origins" and "items in two fields" cases depend
  // on.
  for (const auto& [name, value] : fields) header.insert(name, value);
  return header;
}

// A table-driven test: each case is one request and either an allowance or the exact refusal
// status and text. Most refused cases differ from an allowed one by a single header or path, so
// each refusal can be traced to one check.
TEST(BrowserRequestPolicy, OnlyTheOwnPageWithTheTokenGetsPastTheHeader) {
  const std::string host = "127.0.0.1:" + std::to_string(kPort);
  const std::string own = "http://" + host;
  // The localhost form of the same address, which the cases also accept as an own Host and Origin.
  const std::string local = "localhost:" + std::to_string(kPort);
  // Used alone to build a foreign Host on the right port, so that refusal rests on the host name
  // and not the port.
  const std::string port = std::to_string(kPort);
  // The value the page's socket sends in Sec-WebSocket-Protocol: the protocol item plus a token
  // item. Other cases reorder these items, split them over two fields, or drop the protocol item,
  // which is then refused.
  const std::string protocols = "reelkeeper, token." + kToken;
  // The expected refusal texts are compared in full, trailing newline included.
  const std::string unexpected_host = "forbidden: unexpected Host\n";
  const std::string no_token = "forbidden: missing or wrong token\n";
  const std::string foreign_origin = "forbidden: foreign Origin\n";
  const std::string cross_site = "forbidden: not a same-origin request\n";
  // The socket handshake has its own text because it must carry the own Origin. A command request
  // with no Origin, as from a client that is no browser, is allowed.
  const std::string no_socket_origin = "forbidden: missing or foreign Origin\n";
  // Only GET and POST are named, because the only other method tried, an OPTIONS preflight, is
  // expected to fail with 405 like a POST outside /ipc/.
  const auto post = http::verb::post;
  const auto get = http::verb::get;
  // One request and its expected outcome; what is streamed into each failure message so the case
  // can be found.
  struct Case {
    const char* what;
    http::verb method;
    std::string target;
    Fields fields;
    unsigned status;   // 0: allowed
    std::string text;  // the refusal's text
  } cases[] = {
      // A command request.
      {"the page's command",
       post,
       "/ipc/add_root_folder",
       {{"Host", host},
        {"Origin", own},
        {"Sec-Fetch-Site", "same-origin"},
        {"X-Reelkeeper-Token", kToken}},
       0,
       ""},
      {"the other own origin",
       post,
       "/ipc/add_root_folder",
       {{"Host", local},
        {"Origin", "http://" + local},
        {"Sec-Fetch-Site", "same-origin"},
        {"X-Reelkeeper-Token", kToken}},
       0,
       ""},
      {"a client that is no browser",
       post,
       "/ipc/get_root_folders",
       {{"Host", host}, {"X-Reelkeeper-Token", kToken}},
       0,
       ""},
      {"missing token", post, "/ipc/add_root_folder", {{"Host", host}}, 403, no_token},
      {"wrong token",
       post,
       "/ipc/add_root_folder",
       {{"Host", host}, {"X-Reelkeeper-Token", std::string(kToken.size(), 'A')}},
       403,
       no_token},
      {"token prefix",
       post,
       "/ipc/add_root_folder",
       {{"Host", host}, {"X-Reelkeeper-Token", kToken.substr(0, 10)}},
       403,
       no_token},
      {"the token as a cookie",
       post,
       "/ipc/add_root_folder",
       {{"Host", host}, {"Cookie", "reelkeeper_token=" + kToken}},
       403,
       no_token},
      {"foreign Host",
       post,
       "/ipc/add_root_folder",
       {{"Host", "evil.example:" + port}, {"X-Reelkeeper-Token", kToken}},
       403,
       unexpected_host},
      {"Host without port",
       post,
       "/ipc/add_root_folder",
       {{"Host", "127.0.0.1"}, {"X-Reelkeeper-Token", kToken}},
       403,
       unexpected_host},
      {"Host of another port",
       post,
       "/ipc/add_root_folder",
       {{"Host", "localhost:1"}, {"X-Reelkeeper-Token", kToken}},
       403,
       unexpected_host},
      {"no Host",
       post,
       "/ipc/add_root_folder",
       {{"X-Reelkeeper-Token", kToken}},
       403,
       unexpected_host},
      {"page of another port",
       post,
       "/ipc/add_root_folder",
       {{"Host", host}, {"Origin", "http://127.0.0.1:1"}, {"X-Reelkeeper-Token", kToken}},
       403,
       foreign_origin},
      {"foreign page",
       post,
       "/ipc/add_root_folder",
       {{"Host", host}, {"Origin", "http://evil.example"}, {"X-Reelkeeper-Token", kToken}},
       403,
       foreign_origin},
      {"opaque origin",
       post,
       "/ipc/add_root_folder",
       {{"Host", host}, {"Origin", "null"}, {"X-Reelkeeper-Token", kToken}},
       403,
       foreign_origin},
      {"other scheme",
       post,
       "/ipc/add_root_folder",
       {{"Host", host}, {"Origin", "https://" + host}, {"X-Reelkeeper-Token", kToken}},
       403,
       foreign_origin},
      {"two origins",
       post,
       "/ipc/add_root_folder",
       {{"Host", host},
        {"Origin", own},
        {"Origin", "http://evil.example"},
        {"X-Reelkeeper-Token", kToken}},
       403,
       foreign_origin},
      {"cross-site fetch",
       post,
       "/ipc/add_root_folder",
       {{"Host", host}, {"Sec-Fetch-Site", "cross-site"}, {"X-Reelkeeper-Token", kToken}},
       403,
       cross_site},
      {"same-site fetch",
       post,
       "/ipc/add_root_folder",
       {{"Host", host},
        {"Origin", own},
        {"Sec-Fetch-Site", "same-site"},
        {"X-Reelkeeper-Token", kToken}},
       403,
       cross_site},
      {"typed address",
       post,
       "/ipc/add_root_folder",
       {{"Host", host}, {"Sec-Fetch-Site", "none"}, {"X-Reelkeeper-Token", kToken}},
       403,
       cross_site},
      {"a preflight",
       http::verb::options,
       "/ipc/add_root_folder",
       {{"Host", host},
        {"Origin", "http://127.0.0.1:1"},
        {"Access-Control-Request-Method", "POST"},
        {"Access-Control-Request-Headers", "x-reelkeeper-token"}},
       405,
       "only GET and POST /ipc/NAME\n"},
      {"a post beside /ipc/",
       post,
       "/upload",
       {{"Host", host}, {"X-Reelkeeper-Token", kToken}},
       405,
       "only GET and POST /ipc/NAME\n"},

      // The page and its assets.
      {"the page", get, "/", {{"Host", host}}, 0, ""},
      {"the start address", get, "/?token=" + kToken, {{"Host", host}}, 0, ""},
      {"an address of an earlier start",
       get,
       "/?token=wrong",
       {{"Host", host}},
       403,
       "forbidden: wrong token\n"},
      {"the page under a foreign Host",
       get,
       "/",
       {{"Host", "evil.example:" + port}},
       403,
       unexpected_host},

      // The command socket's handshake.
      {"the page's socket", get, "/ipc",
       handshake({{"Host", host},
                  {"Origin", own},
                  {"Sec-Fetch-Site", "same-origin"},
                  {"Sec-WebSocket-Protocol", protocols}}),
       0, ""},
      {"the other own origin, items in any order", get, "/ipc",
       handshake({{"Host", local},
                  {"Origin", "http://" + local},
                  {"Sec-WebSocket-Protocol", "token." + kToken + ",reelkeeper"}}),
       0, ""},
      {"the items in two fields", get, "/ipc",
       handshake({{"Host", host},
                  {"Origin", own},
                  {"Sec-WebSocket-Protocol", "reelkeeper"},
                  {"Sec-WebSocket-Protocol", "token." + kToken}}),
       0, ""},
      {"socket: no Origin", get, "/ipc",
       handshake({{"Host", host}, {"Sec-WebSocket-Protocol", protocols}}), 403, no_socket_origin},
      {"socket: foreign page", get, "/ipc",
       handshake({{"Host", host},
                  {"Origin", "http://evil.example"},
                  {"Sec-WebSocket-Protocol", protocols}}),
       403, no_socket_origin},
      {"socket: page of another port", get, "/ipc",
       handshake({{"Host", host},
                  {"Origin", "http://127.0.0.1:1"},
                  {"Sec-WebSocket-Protocol", protocols}}),
       403, no_socket_origin},
      {"socket: opaque origin", get, "/ipc",
       handshake({{"Host", host}, {"Origin", "null"}, {"Sec-WebSocket-Protocol", protocols}}), 403,
       no_socket_origin},
      {"socket: two origins", get, "/ipc",
       handshake({{"Host", host},
                  {"Origin", own},
                  {"Origin", own},
                  {"Sec-WebSocket-Protocol", protocols}}),
       403, no_socket_origin},
      {"socket: foreign Host", get, "/ipc",
       handshake({{"Host", "evil.example:" + port},
                  {"Origin", own},
                  {"Sec-WebSocket-Protocol", protocols}}),
       403, unexpected_host},
      {"socket: cross-site", get, "/ipc",
       handshake({{"Host", host},
                  {"Origin", own},
                  {"Sec-Fetch-Site", "cross-site"},
                  {"Sec-WebSocket-Protocol", protocols}}),
       403, cross_site},
      {"socket: no token", get, "/ipc",
       handshake({{"Host", host}, {"Origin", own}, {"Sec-WebSocket-Protocol", "reelkeeper"}}), 403,
       no_token},
      {"socket: wrong token", get, "/ipc",
       handshake(
           {{"Host", host},
            {"Origin", own},
            {"Sec-WebSocket-Protocol", "reelkeeper, token." + std::string(kToken.size(), 'A')}}),
       403, no_token},
      {"socket: token prefix", get, "/ipc",
       handshake({{"Host", host},
                  {"Origin", own},
                  {"Sec-WebSocket-Protocol", "reelkeeper, token." + kToken.substr(0, 10)}}),
       403, no_token},
      {"socket: token without the protocol", get, "/ipc",
       handshake({{"Host", host}, {"Origin", own}, {"Sec-WebSocket-Protocol", "token." + kToken}}),
       403, no_token},
      {"socket: the token as a cookie", get, "/ipc",
       handshake({{"Host", host},
                  {"Origin", own},
                  {"Cookie", "reelkeeper_token=" + kToken},
                  {"Sec-WebSocket-Protocol", "reelkeeper"}}),
       403, no_token},
      {"socket: the token in the header of a command", get, "/ipc",
       handshake({{"Host", host},
                  {"Origin", own},
                  {"X-Reelkeeper-Token", kToken},
                  {"Sec-WebSocket-Protocol", "reelkeeper"}}),
       403, no_token},
  };
  // Every case goes through the same call with the same port and token, so only the header differs
  // between cases.
  for (const Case& c : cases) {
    const auto refused = request_refusal(header_of(c.method, c.target, c.fields), kPort, kToken);
    if (c.status == 0) {
      // Google Test evaluates the streamed message only when the expectation fails, and that
      // happens only when refused holds a value, so dereferencing it there is sound.
      EXPECT_FALSE(refused.has_value()) << c.what << ": " << refused->text;
      // An allowed case has no status or text to compare.
      continue;
    }
    // ASSERT rather than EXPECT, because the next lines dereference refused. A missing refusal
    // therefore ends the whole test, and the later cases do not run.
    ASSERT_TRUE(refused.has_value()) << c.what;
    // The status is cast to unsigned so it compares with the plain numbers in the table, such as
    // 403 or 405. For example, "missing token" sends only the Host header and must give 403 with
    // the missing-token text.
    EXPECT_EQ(static_cast<unsigned>(refused->status), c.status) << c.what;
    EXPECT_EQ(refused->text, c.text) << c.what;
  }
}

}  // namespace
}  // namespace rk::shell::browser
