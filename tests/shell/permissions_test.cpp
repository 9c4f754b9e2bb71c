// SPDX-License-Identifier: MIT
#include "shell/permissions.hpp"

#include <gtest/gtest.h>

#include <map>

#include "shell/context.hpp"

namespace rk::shell {
namespace {

// A function-local static builds the context once, on first use, and every test shares the same
// tables.
const PermissionTables& tables() {
  static const PermissionTables value = build_context().permissions;
  return value;
}

TEST(PermissionTables, ManifestsHoldAnAllowAndADenyPerCommand) {
  struct Row {
    const char* name_space;
    std::size_t permissions, default_set, granted;
  } rows[] = {
      {"core", 0, 9, 0},           {"core:app", 24, 5, 5},
      {"core:event", 8, 4, 4},     {"core:image", 10, 5, 5},
      {"core:menu", 44, 22, 22},   {"core:path", 16, 8, 8},
      {"core:resources", 2, 1, 1}, {"core:tray", 22, 11, 11},
      {"core:webview", 36, 4, 4},  {"core:window", 148, 26, 26},
      {"dialog", 10, 5, 5},        {"log", 2, 1, 0},
  };
  // The manifests are walked in key order next to the rows, so the rows must stay sorted by
  // namespace.
  ASSERT_EQ(tables().manifests.size(), std::size(rows));
  std::size_t total = 0;
  auto manifest = tables().manifests.begin();
  for (const Row& row : rows) {
    EXPECT_EQ(manifest->first, row.name_space);  // in key order
    const PermissionManifest& m = tables().manifests.at(row.name_space);
    EXPECT_EQ(m.permissions.size(), row.permissions) << row.name_space;
    EXPECT_EQ(m.default_set.identifier, "default");
    EXPECT_EQ(m.default_set.permissions.size(), row.default_set) << row.name_space;
    // Every permission is either allow-X with one allowed command or deny-X with one denied
    // command, and its counterpart must also exist, so each namespace's count is even.
    for (const auto& [id, permission] : m.permissions) {
      const bool allow = id.starts_with("allow-");
      ASSERT_TRUE(allow || id.starts_with("deny-")) << id;
      EXPECT_EQ(permission.commands_allowed.size(), allow ? 1u : 0u) << id;
      EXPECT_EQ(permission.commands_denied.size(), allow ? 0u : 1u) << id;
      EXPECT_TRUE(
          m.permissions.contains((allow ? "deny-" : "allow-") + id.substr(id.find('-') + 1)));
    }
    // The command prefix drops "core:", which is five characters: "core:app" becomes "plugin:app|"
    // and "dialog" becomes "plugin:dialog|".
    std::string prefix =
        std::string("plugin:") +
        (std::string(row.name_space).starts_with("core:") ? row.name_space + 5 : row.name_space) +
        "|";
    std::size_t granted = 0;
    // The bool from starts_with adds 0 or 1 per allowed key.
    for (const auto& [key, entries] : tables().allowed) granted += key.starts_with(prefix);
    // core has no permissions of its own (row count 0), so no grant count is checked for it.
    if (std::string(row.name_space) != "core") {
      EXPECT_EQ(granted, row.granted) << row.name_space;
    }
    total += row.permissions;
    ++manifest;
  }
  // The sum is 0+24+8+10+44+16+2+22+36+148+10+2 = 322.
  EXPECT_EQ(total, 322u);
}

TEST(PermissionTables, GrantAllowsNinetyOneCommandsToTheLocalPagesOfTwoLabels) {
  // The granted column adds up to the same total: 5+4+5+22+8+1+11+4+26+5+0 = 91.
  EXPECT_EQ(tables().allowed.size(), 91u);
  for (const auto& [key, entries] : tables().allowed) {
    // Each allowed command has exactly one grant entry: local origin, the windows "main" and
    // "reelkeeper", and no webviews.
    ASSERT_EQ(entries.size(), 1u) << key;
    EXPECT_EQ(entries[0].origin, Origin::Local);
    EXPECT_EQ(entries[0].windows, (std::vector<std::string>{"main", "reelkeeper"}));
    EXPECT_TRUE(entries[0].webviews.empty());
  }
}

TEST(PermissionCheck, OutcomesByCommandOriginAndWindow) {
  struct Case {
    const char* key;
    Origin origin;
    const char* label;
    bool allowed;
  } cases[] = {
      {"plugin:dialog|open", Origin::Local, "reelkeeper", true},
      {"plugin:dialog|message", Origin::Local, "reelkeeper", true},
      {"plugin:dialog|confirm", Origin::Local, "reelkeeper", true},
      {"plugin:window|title", Origin::Local, "reelkeeper", true},
      {"plugin:window|internal_toggle_maximize", Origin::Local, "reelkeeper", true},
      {"plugin:webview|internal_toggle_devtools", Origin::Local, "reelkeeper", true},
      {"plugin:app|version", Origin::Local, "main", true},
      {"plugin:window|set_title", Origin::Local, "reelkeeper", false},
      {"plugin:window|close", Origin::Local, "reelkeeper", false},
      {"plugin:window|show", Origin::Local, "reelkeeper", false},
      {"plugin:app|hide", Origin::Local, "reelkeeper", false},
      {"plugin:log|log", Origin::Local, "reelkeeper", false},
      {"plugin:dialog|open", Origin::Local, "other", false},
      {"plugin:dialog|open", Origin::Local, "", false},
      {"plugin:dialog|open", Origin::Remote, "reelkeeper", false},
      {"plugin:Dialog|open", Origin::Local, "reelkeeper", false},
      {"scan_directory", Origin::Local, "reelkeeper", false},  // not a shell command at all
  };
  // A command is allowed only when the key matches exactly (the namespace is case-sensitive), the
  // origin is local and the label is one of the granted windows; anything outside the tables, such
  // as scan_directory, is refused.
  for (const Case& c : cases) {
    EXPECT_EQ(is_allowed(tables(), c.key, c.origin, c.label), c.allowed) << c.key << " " << c.label;
  }
}

TEST(PermissionTables, MalformedDataIsRefused) {
  const Json unknown =
      Json::parse(R"({"namespaces": {"a": {"commands": ["x"], "default": ["allow-y"]}},
      "grant": {"origin": "local", "windows": ["w"], "webviews": [], "permissions": ["a:default"]}})");
  // The default set names allow-y, which no listed command yields, so loading fails.
  EXPECT_THROW(load_permission_tables(unknown), std::runtime_error);
  const Json ok =
      Json::parse(R"({"namespaces": {"a": {"commands": ["do_it"], "default": ["allow-do-it"]}},
      "grant": {"origin": "local", "windows": ["w"], "webviews": [], "permissions": ["a:default"]}})");
  // The command do_it pairs with allow-do-it, and the grant gives a:default to window "w" from a
  // local origin.
  const PermissionTables tables = load_permission_tables(ok);
  // Granted commands are looked up under the key "plugin:<namespace>|<command>".
  EXPECT_TRUE(is_allowed(tables, "plugin:a|do_it", Origin::Local, "w"));
}

}  // namespace
}  // namespace rk::shell
