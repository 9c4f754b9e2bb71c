// SPDX-License-Identifier: MIT
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace rk::shell {

struct Permission {
  std::string identifier;  // "allow-set-title" / "deny-set-title"
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
};

struct PermissionSet {
  std::string identifier;  // "default"
  std::string description;
  std::vector<std::string> permissions;
};

// The permissions of one command namespace of the shell ("core:window", "dialog", ...).
struct PermissionManifest {
  PermissionSet default_set;
  std::map<std::string, Permission> permissions;
};

enum class Origin { Local, Remote };

struct GrantEntry {
  Origin origin = Origin::Local;
  std::vector<std::string> windows;  // exact labels (the patterns hold no wildcard)
  std::vector<std::string> webviews;
};

// What the grant resolves to. A "deny-" permission resolves to no command, so the tables deny
// nothing: a command is allowed exactly when one of its entries in `allowed` matches the call.
struct PermissionTables {
  std::map<std::string, PermissionManifest> manifests;     // by namespace, in key order
  std::map<std::string, std::vector<GrantEntry>> allowed;  // "plugin:dialog|open" -> entries
};

// Builds the manifests from their data and resolves the grant into the allowed-commands table:
// the grant's permission sets expand into sets and "allow-" permissions, each of which allows
// one command. Throws on malformed data; the data is compiled in, so that is a build fault.
PermissionTables load_permission_tables(const Json& data);

// The key under which a command of a namespace is granted: "plugin:" + the namespace without
// "core:" + "|" + the command ("plugin:window|title").
std::string command_key(std::string_view name_space, std::string_view command);

// Whether a "plugin:" command from a page of this origin in the window of this label may run.
bool is_allowed(const PermissionTables& tables, std::string_view key, Origin origin,
                std::string_view window_label, std::string_view webview_label = {});

}  // namespace rk::shell
