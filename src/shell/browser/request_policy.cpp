// SPDX-License-Identifier: MIT
#include "shell/browser/request_policy.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <boost/beast/core/string.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <vector>

#include "platform/text.hpp"
#include "shell/assets.hpp"

namespace rk::shell::browser {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {

constexpr std::string_view kTokenHeader = "X-Reelkeeper-Token";

std::string_view view(beast::string_view text) { return {text.data(), text.size()}; }

bool same_secret(std::string_view given, const std::string& token) {
  return given.size() == token.size() &&
         CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

// The value of one parameter of a query string ("a=1&token=X"), percent-decoded.
std::optional<std::string> query_value(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    std::size_t eq = pair.find('=');
    if (pair.substr(0, eq) == name) {
      return percent_decode(eq == std::string_view::npos ? std::string_view{}
                                                         : pair.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

// The items of a header that lists them separated by commas ("a, b,c").
std::vector<std::string_view> header_items(std::string_view value) {
  std::vector<std::string_view> items;
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    const std::string_view item = platform::trim_white_space(value.substr(0, comma));
    if (!item.empty()) items.push_back(item);
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return items;
}

bool host_allowed(std::string_view host, std::uint16_t port) {
  const std::string suffix = ":" + std::to_string(port);
  return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
}

bool origin_allowed(std::string_view origin, std::uint16_t port) {
  const std::string suffix = ":" + std::to_string(port);
  return origin == "http://127.0.0.1" + suffix || origin == "http://localhost" + suffix;
}

// A browser names the site a request comes from; only our own page may send commands.
std::optional<Refusal> cross_site_refusal(const RequestHeader& header) {
  if (auto site = header.find("Sec-Fetch-Site");
      site != header.end() && view(site->value()) != "same-origin") {
    return Refusal{http::status::forbidden, "forbidden: not a same-origin request\n"};
  }
  return std::nullopt;
}

// The command socket carries commands, so it is held to what a command request is, with two
// differences: a browser always names the origin of a socket, so the Origin header must be
// there, and the token comes as a second subprotocol, the only header a page can set on it.
std::optional<Refusal> socket_refusal(const RequestHeader& header, std::uint16_t port,
                                      const std::string& token) {
  if (header.count(http::field::origin) != 1 ||
      !origin_allowed(view(header[http::field::origin]), port)) {
    return Refusal{http::status::forbidden, "forbidden: missing or foreign Origin\n"};
  }
  if (auto refused = cross_site_refusal(header)) return refused;
  bool speaks = false;
  bool has_token = false;
  const auto [first, last] = header.equal_range(http::field::sec_websocket_protocol);
  for (auto field = first; field != last; ++field) {
    for (std::string_view item : header_items(view(field->value()))) {
      if (item == kSocketProtocol) speaks = true;
      if (item.starts_with(kSocketTokenPrefix) &&
          same_secret(item.substr(kSocketTokenPrefix.size()), token)) {
        has_token = true;
      }
    }
  }
  if (!speaks || !has_token) {
    return Refusal{http::status::forbidden, "forbidden: missing or wrong token\n"};
  }
  return std::nullopt;
}

}  // namespace

bool is_socket_request(const RequestHeader& header) {
  const std::string_view target = view(header.target());
  return header.method() == http::verb::get && target.substr(0, target.find('?')) == kSocketPath &&
         websocket::is_upgrade(header);
}

std::optional<Refusal> request_refusal(const RequestHeader& header, std::uint16_t port,
                                       const std::string& token) {
  if (!host_allowed(view(header[http::field::host]), port)) {
    return Refusal{http::status::forbidden, "forbidden: unexpected Host\n"};
  }
  const std::string_view target = view(header.target());
  const std::string_view path = target.substr(0, target.find('?'));
  if (is_socket_request(header)) return socket_refusal(header, port, token);
  if (header.method() == http::verb::get) {
    if (auto given = query_value(target.substr(std::min(target.size(), path.size() + 1)), "token");
        given && !same_secret(*given, token)) {
      return Refusal{http::status::forbidden, "forbidden: wrong token\n"};
    }
    return std::nullopt;
  }
  if (header.method() != http::verb::post || !path.starts_with("/ipc/")) {
    return Refusal{http::status::method_not_allowed, "only GET and POST /ipc/NAME\n"};
  }
  // A page of another origin can post here (a form, a no-cors fetch), and its browser says so.
  if (header.count(http::field::origin) > 1 ||
      (header.count(http::field::origin) == 1 &&
       !origin_allowed(view(header[http::field::origin]), port))) {
    return Refusal{http::status::forbidden, "forbidden: foreign Origin\n"};
  }
  if (auto refused = cross_site_refusal(header)) return refused;
  // Only the header counts: a cookie would reach every server on 127.0.0.1.
  auto given = header.find(beast::string_view(kTokenHeader.data(), kTokenHeader.size()));
  if (given == header.end() || !same_secret(view(given->value()), token)) {
    return Refusal{http::status::forbidden, "forbidden: missing or wrong token\n"};
  }
  return std::nullopt;
}

}  // namespace rk::shell::browser
