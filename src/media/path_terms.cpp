// SPDX-License-Identifier: MIT
#include "media/path_terms.hpp"

#include <string_view>

namespace rk {
namespace {

struct NameSplit {
  std::string_view stem;
  std::optional<std::string_view> extension;
};

NameSplit split_name(std::string_view name) {
  const auto dot = name.rfind('.');
  // ".." is a name of its own; a name whose only dot leads it (".hidden") has no extension.
  if (name == ".." || dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

}  // namespace

std::optional<std::string> file_name(const std::filesystem::path& path) {
  std::string_view text = path.native();
  // Components are separated by runs of "/"; a "." component stands for the directory before it
  // and is skipped, except when it leads a relative path.
  std::optional<std::string_view> last;
  std::size_t pos = 0;
  bool first = true;
  while (pos <= text.size()) {
    const auto slash = text.find('/', pos);
    const auto end = slash == std::string_view::npos ? text.size() : slash;
    const std::string_view part = text.substr(pos, end - pos);
    if (!part.empty() && (part != "." || first)) last = part;
    if (!part.empty() || end == 0) first = false;
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  if (!last || *last == "." || *last == "..") return std::nullopt;
  return std::string(*last);
}

std::optional<std::string> extension(const std::filesystem::path& path) {
  const auto name = file_name(path);
  if (!name) return std::nullopt;
  const auto split = split_name(*name);
  if (!split.extension) return std::nullopt;
  return std::string(*split.extension);
}

std::optional<std::string> stem(const std::filesystem::path& path) {
  const auto name = file_name(path);
  if (!name) return std::nullopt;
  return std::string(split_name(*name).stem);
}

}  // namespace rk
