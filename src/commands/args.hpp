// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "commands/dispatch.hpp"

namespace rk {

// The kinds of argument a command takes out of its request, each by its key.
struct TextArg {
  std::string_view key;
  using Value = std::string;
};
struct OptionalTextArg {
  std::string_view key;
  using Value = std::optional<std::string>;
};
struct TextListArg {
  std::string_view key;
  using Value = std::vector<std::string>;
};

// Each fails with the complete rejection text
// ("invalid args `key` for command `name`: cause").
std::expected<std::string, std::string> take_arg(const CommandArgs& args, std::string_view command,
                                                 TextArg arg);
std::expected<std::optional<std::string>, std::string> take_arg(const CommandArgs& args,
                                                                std::string_view command,
                                                                OptionalTextArg arg);
std::expected<std::vector<std::string>, std::string> take_arg(const CommandArgs& args,
                                                              std::string_view command,
                                                              TextListArg arg);

// serde-style description of a JSON value of the wrong type: "integer `5`", "string \"a\"",
// "sequence", "map", "null", ...
std::string describe_json_value(const Json& value);

// Takes the arguments in the order given and stops at the first failure, so a rejection always
// names the first bad key and later keys are never looked at.
template <class... Specs>
std::expected<std::tuple<typename Specs::Value...>, std::string> take_args(const CommandArgs& args,
                                                                           std::string_view command,
                                                                           Specs... specs) {
  std::tuple<typename Specs::Value...> values;
  std::string error;
  auto take_one = [&](auto spec, auto& slot) {
    auto taken = take_arg(args, command, spec);
    if (!taken) {
      error = std::move(taken.error());
      return false;
    }
    slot = std::move(*taken);
    return true;
  };
  const bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
    const std::tuple<Specs...> spec_list{specs...};
    return (take_one(std::get<I>(spec_list), std::get<I>(values)) && ...);
  }
  (std::index_sequence_for<Specs...>{});
  if (!ok) {
    return std::unexpected(std::move(error));
  }
  return values;
}

}  // namespace rk
