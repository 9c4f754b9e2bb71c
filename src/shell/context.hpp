// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/json.hpp"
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

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// The settings of one window. Only those the application sets differ from the defaults below.
struct WindowConfig {
  std::string label = "main";
  std::string title = "window";
  double width = 800.0;
  double height = 600.0;
  bool center = false;
  bool devtools = false;
  std::string url = "index.html";
  bool visible = true;
  bool focus = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool drag_drop = true;
};

struct SecurityConfig {
  Json csp;  // null: no Content-Security-Policy header
  Json dev_csp;
  Json headers;  // null: no extra response headers
  bool freeze_prototype = false;
  Json isolation;  // null: the page's messages reach the shell directly
  bool asset_protocol = false;
};

struct BuildConfig {
  std::string dev_url;
  std::string frontend_dist;
};

struct AppConfig {
  Identity identity;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  BuildConfig build;
  std::vector<std::string> bundle_icons;
  Json plugins;  // facility settings by facility name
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
  PackageInfo package;
  WindowIcon default_window_icon;
  PermissionTables permissions;
  AssetTable assets{web_asset_files()};
  std::vector<std::string> global_script_hashes;
  std::map<std::string, std::vector<std::string>> page_script_hashes;

  // The global hashes followed by those of the page (none in this application).
  std::vector<std::string> script_hashes(const std::string& page) const;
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
