// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "shell/assets.hpp"
#include "shell/permissions.hpp"

namespace rk::shell {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string text;
};

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
};

// The settings of one window that the shell applies. Only those the application sets differ from
// the defaults below.
struct WindowConfig {
  std::string label = "main";
  std::string title = "window";
  double width = 800.0;
  double height = 600.0;
  bool center = false;
  bool devtools = false;
  std::string url = "index.html";
  bool resizable = true;
  bool decorations = true;
};

struct AppConfig {
  Identity identity;
  std::vector<WindowConfig> windows;
};

// Pixel rows from top to bottom, 8-bit RGBA; refers to the compiled-in data.
struct WindowIcon {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Everything the shell needs to open the window and serve the page: built once at start-up and
// only read afterwards.
struct AppContext {
  AppConfig config;
  WindowIcon default_window_icon;
  PermissionTables permissions;
  AssetTable assets{web_asset_files()};
};

// Parses "MAJOR.MINOR.PATCH"; throws on anything else (the texts parsed are compiled in).
SemanticVersion parse_version(const std::string& text);

// Assembles the context from the compiled-in tables. A malformed table is a build fault: it
// throws, which the start-up turns into exit code 101.
AppContext build_context();
// The body of the thread that builds the context at start-up.
AppContext context_thread_main();

// The window the shell opens (the first and only one of the configuration).
const WindowConfig& main_window(const AppContext& context);

}  // namespace rk::shell
