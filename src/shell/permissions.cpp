// SPDX-License-Identifier: MIT
#include "shell/permissions.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace rk::shell {
namespace {

// Turns a command into its permission name, for example "set_title" becomes "set-title".
std::string permission_name(std::string_view command) {
  std::string name(command);
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

// Strips a leading "core:", so "core:window" becomes "window"; other names are unchanged.
std::string short_namespace(std::string_view name_space) {
  constexpr std::string_view core_prefix = "core:";
  if (name_space.starts_with(core_prefix)) name_space.remove_prefix(core_prefix.size());
  return std::string(name_space);
}

// Accepts only "local" and "remote"; any other text throws.
Origin origin_from(const std::string& text) {
  if (text == "local") return Origin::Local;
  if (text == "remote") return Origin::Remote;
  throw std::runtime_error("unknown origin kind " + text);
}

// Expands references depth first. `seen` records each namespace/identifier pair so that nothing is
// expanded twice.
struct Resolver {
  const PermissionTables& tables;
  std::set<std::string> seen;
  std::vector<std::string> commands;  // keys, in resolution order

  // `reference` is "NAMESPACE:IDENT" where IDENT is "default" or a permission identifier; a
  // bare IDENT refers to `current` namespace.
  void resolve(const std::string& reference, const std::string& current) {
    std::string name_space = current;
    std::string ident = reference;
    // Splits at the last colon, so "core:window:allow-title" gives namespace "core:window" and
    // identifier "allow-title". Without a colon the current namespace is used, and at the top
    // level that is empty.
    if (std::size_t colon = reference.rfind(':'); colon != std::string::npos) {
      name_space = reference.substr(0, colon);
      ident = reference.substr(colon + 1);
    }
    // The pair is recorded before it is looked up. A repeated reference returns silently, which
    // also stops a set that includes itself.
    if (!seen.insert(name_space + "/" + ident).second) return;
    const auto manifest = tables.manifests.find(name_space);
    if (manifest == tables.manifests.end()) {
      throw std::runtime_error("permission of unknown namespace: " + reference);
    }
    // A default set's items resolve within its own namespace, so bare names inside it refer to
    // that namespace.
    if (ident == manifest->second.default_set.identifier) {
      for (const std::string& item : manifest->second.default_set.permissions) {
        resolve(item, name_space);
      }
      return;
    }
    const auto permission = manifest->second.permissions.find(ident);
    if (permission == manifest->second.permissions.end()) {
      throw std::runtime_error("unknown permission: " + reference);
    }
    // A "deny-" permission has no allowed commands and adds nothing here.
    for (const std::string& command : permission->second.commands_allowed) {
      commands.push_back(command_key(name_space, command));
    }
  }
};

}  // namespace

// For example, ("core:window", "title") gives "plugin:window|title" and ("dialog", "open") gives
// "plugin:dialog|open".
std::string command_key(std::string_view name_space, std::string_view command) {
  return "plugin:" + short_namespace(name_space) + "|" + std::string(command);
}

PermissionTables load_permission_tables(const Json& data) {
  PermissionTables tables;
  // Each at() throws when a required member is missing.
  for (const auto& [name_space, spec] : data.at("namespaces").items()) {
    PermissionManifest manifest;
    manifest.default_set.identifier = "default";
    manifest.default_set.permissions = spec.at("default").get<std::vector<std::string>>();
    // Each command yields one allow and one deny permission. emplace keeps the first of a
    // duplicated name.
    for (const std::string command : spec.at("commands")) {
      std::string name = permission_name(command);
      manifest.permissions.emplace("allow-" + name, Permission{"allow-" + name, {command}, {}});
      manifest.permissions.emplace("deny-" + name, Permission{"deny-" + name, {}, {command}});
    }
    tables.manifests.emplace(name_space, std::move(manifest));
  }

  // The grant makes a single entry, and every resolved command is given that same entry.
  const Json& grant = data.at("grant");
  GrantEntry entry;
  entry.origin = origin_from(grant.at("origin").get<std::string>());
  entry.windows = grant.at("windows").get<std::vector<std::string>>();
  entry.webviews = grant.at("webviews").get<std::vector<std::string>>();

  Resolver resolver{tables, {}, {}};
  for (const std::string reference : grant.at("permissions")) resolver.resolve(reference, "");
  for (const std::string& key : resolver.commands) tables.allowed[key].push_back(entry);
  return tables;
}

// A key with no entry in `allowed` is refused.
bool is_allowed(const PermissionTables& tables, std::string_view key, Origin origin,
                std::string_view window_label, std::string_view webview_label) {
  const auto found = tables.allowed.find(std::string(key));
  if (found == tables.allowed.end()) return false;
  return std::any_of(found->second.begin(), found->second.end(), [&](const GrantEntry& entry) {
    if (entry.origin != origin) return false;
    const auto label_matches = [](const std::vector<std::string>& patterns,
                                  std::string_view label) {
      // An empty label never matches, and patterns are compared as exact strings.
      return !label.empty() && std::find(patterns.begin(), patterns.end(), label) != patterns.end();
    };
    // A match on either the window label or the web-view label is enough.
    return label_matches(entry.windows, window_label) ||
           label_matches(entry.webviews, webview_label);
  });
}

}  // namespace rk::shell
