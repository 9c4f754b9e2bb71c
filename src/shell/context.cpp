// SPDX-License-Identifier: MIT
#include "shell/context.hpp"

#include <charconv>
#include <stdexcept>
#include <string_view>

namespace rk::shell {
namespace {

// Looks for the key among the compiled-in configuration files by exact comparison, such as
// "/app.json". A key that is not there throws, and start-up treats that as a build fault.
const EmbeddedFile& config_file(std::string_view key) {
  for (const EmbeddedFile& file : config_files()) {
    if (key == file.key) return file;
  }
  throw std::runtime_error("missing compiled-in configuration " + std::string(key));
}

// The configuration files are stored raw, not as Brotli streams, so their bytes go straight to the
// parser. Text that is not valid JSON fails inside Json::parse.
Json config_json(std::string_view key) {
  const EmbeddedFile& file = config_file(key);
  return Json::parse(file.data, file.data + file.size);
}

// Any key missing from the object keeps the WindowConfig default. "resizable" and "decorations"
// are never read here, so they always keep their defaults.
WindowConfig window_from(const Json& data) {
  WindowConfig window;
  window.label = data.value("label", window.label);
  window.title = data.value("title", window.title);
  window.width = data.value("width", window.width);
  window.height = data.value("height", window.height);
  window.center = data.value("center", window.center);
  window.devtools = data.value("devtools", window.devtools);
  window.url = data.value("url", window.url);
  return window;
}

}  // namespace

// Reads the three numbers in order, each followed by a dot except the last. "1.20.3" gives 1, 20
// and 3. "1.2" throws at the missing second dot, and "1.2.3-rc" throws at the check for trailing
// text. A part too large for 64 bits fails inside from_chars.
SemanticVersion parse_version(const std::string& text) {
  SemanticVersion version;
  version.text = text;
  const char* cursor = text.data();
  const char* end = text.data() + text.size();
  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    auto [next, error] = std::from_chars(cursor, end, *parts[i]);
    if (error != std::errc() || next == cursor) throw std::runtime_error("bad version " + text);
    cursor = next;
    if (i < 2) {
      if (cursor == end || *cursor != '.') throw std::runtime_error("bad version " + text);
      ++cursor;
    }
  }
  if (cursor != end) throw std::runtime_error("bad version " + text);
  return version;
}

AppContext build_context() {
  const Json app = config_json("/app.json");
  AppContext context;

  const Json& identity = app.at("identity");
  context.config.identity = {identity.at("product_name").get<std::string>(),
                             identity.at("version").get<std::string>(),
                             identity.at("identifier").get<std::string>()};
  // The parsed result is thrown away. The call is here only so that a malformed version string
  // throws at start-up.
  parse_version(context.config.identity.version);
  for (const Json& window : app.at("windows"))
    context.config.windows.push_back(window_from(window));
  // main_window calls front() on this list, so an empty list must be refused here.
  if (context.config.windows.empty()) throw std::runtime_error("no window configured");

  const Json& icon = app.at("default_window_icon");
  // The icon entry names another compiled-in file. The span below points at that static data and
  // copies nothing.
  const EmbeddedFile& pixels = config_file(icon.at("file").get<std::string>());
  context.default_window_icon = {{pixels.data, pixels.size},
                                 icon.at("width").get<std::uint32_t>(),
                                 icon.at("height").get<std::uint32_t>()};
  // RGBA uses 4 bytes per pixel, so a 32×32 icon must be exactly 4096 bytes. Starting with
  // std::size_t{4} makes the whole product std::size_t, so two 32-bit sizes cannot wrap.
  if (pixels.size !=
      std::size_t{4} * context.default_window_icon.width * context.default_window_icon.height) {
    throw std::runtime_error("window icon size does not match its pixels");
  }

  context.permissions = load_permission_tables(config_json("/permissions.json"));
  return context;
}

// Any exception from build_context passes through to the code that runs this thread.
AppContext context_thread_main() { return build_context(); }

// front() always has an element, because build_context throws when no window is configured.
const WindowConfig& main_window(const AppContext& context) {
  return context.config.windows.front();
}

}  // namespace rk::shell
