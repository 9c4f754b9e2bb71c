// SPDX-License-Identifier: MIT
#include "commands/args.hpp"

#include <charconv>
#include <cmath>
#include <utility>

#include "commands/debug_text.hpp"

namespace rk {

namespace {

// Every rejection has this one shape, so for key "ids", command "hide" and cause "boom" the text
// is "invalid args `ids` for command `hide`: boom".
std::string rejection(std::string_view key, std::string_view command, std::string_view cause) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += cause;
  return text;
}

// The cause names the command and key again, so the full text carries both twice.
std::string missing_key(std::string_view key, std::string_view command) {
  std::string cause = "command ";
  cause += command;
  cause += " missing required key ";
  cause += key;
  return rejection(key, command, cause);
}

// Used when the arguments arrived as a raw byte body instead of JSON; this text is the same for
// every key and every kind of argument.
std::string bytes_payload(std::string_view key, std::string_view command) {
  std::string cause = "command ";
  cause += command;
  cause += " expected a value for key ";
  cause += key;
  cause += " but the IPC call used a bytes payload";
  return rejection(key, command, cause);
}

// The found value is put into words by describe_json_value, so a 5 where a string was wanted gives
// the cause "invalid type: integer `5`, expected a string".
std::string wrong_type(std::string_view key, std::string_view command, const Json& found,
                       std::string_view expected) {
  std::string cause = "invalid type: ";
  cause += describe_json_value(found);
  cause += ", expected ";
  cause += expected;
  return rejection(key, command, cause);
}

// Shortest text that reads back as the same double; a whole number keeps ".0".
std::string float_text(double value) {
  if (std::isnan(value)) {
    return "NaN";
  }
  if (std::isinf(value)) {
    return value < 0 ? "-inf" : "inf";
  }
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  // If to_chars reports an error, the end is moved back to the buffer's start, so the text starts
  // out empty.
  std::string text(buffer, ec == std::errc{} ? end : buffer);
  // to_chars writes 5.0 as "5", which becomes "5.0" here; "1e+20" and "0.5" already hold a mark
  // and stay as they are.
  if (text.find_first_of(".eE") == std::string::npos) {
    text += ".0";
  }
  return text;
}

enum class Presence { Required, Optional };

// The value under `key`, null when it is absent and optional (where the arguments are not a
// JSON object every key counts as absent); a raw byte body fails for every kind of argument.
std::expected<const Json*, std::string> lookup(const CommandArgs& args, std::string_view command,
                                               std::string_view key, Presence presence) {
  const Json* json = std::get_if<Json>(&args);
  if (json == nullptr) {
    return std::unexpected(bytes_payload(key, command));
  }
  // The value stays null when the arguments are a JSON array or scalar, so a required key there is
  // reported as missing, not as a wrong type.
  const Json* value = nullptr;
  if (json->is_object()) {
    if (auto it = json->find(key); it != json->end()) {
      value = &*it;
    }
  }
  // An absent optional key is a success with a null pointer, which the caller must test before
  // dereferencing.
  if (value == nullptr && presence == Presence::Required) {
    return std::unexpected(missing_key(key, command));
  }
  return value;
}

// The text of a value under `key`, the argument itself or one element of it.
std::expected<std::string, std::string> text_of(const Json& value, std::string_view key,
                                                std::string_view command) {
  if (!value.is_string()) {
    return std::unexpected(wrong_type(key, command, value, "a string"));
  }
  return value.get<std::string>();
}

}  // namespace

std::string describe_json_value(const Json& value) {
  // Signed and unsigned integers print through their own types, so values beyond the int64 range
  // keep their exact digits.
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    case Json::value_t::string:
      return "string " + debug_quoted(value.get<std::string>());
    case Json::value_t::array:
    case Json::value_t::binary:
      return "sequence";
    case Json::value_t::object:
      return "map";
    // A discarded value breaks out of the switch and is described as "unit value".
    case Json::value_t::discarded:
      break;
  }
  return "unit value";
}

std::expected<std::string, std::string> take_arg(const CommandArgs& args, std::string_view command,
                                                 TextArg arg) {
  auto found = lookup(args, command, arg.key, Presence::Required);
  if (!found) {
    return std::unexpected(std::move(found.error()));
  }
  return text_of(**found, arg.key, command);
}

std::expected<std::optional<std::string>, std::string> take_arg(const CommandArgs& args,
                                                                std::string_view command,
                                                                OptionalTextArg arg) {
  auto found = lookup(args, command, arg.key, Presence::Optional);
  if (!found) {
    return std::unexpected(std::move(found.error()));
  }
  // An explicit JSON null counts the same as a missing key and yields an empty optional.
  if (*found == nullptr || (*found)->is_null()) {
    return std::optional<std::string>{};
  }
  return text_of(**found, arg.key, command);
}

std::expected<std::vector<std::string>, std::string> take_arg(const CommandArgs& args,
                                                              std::string_view command,
                                                              TextListArg arg) {
  auto found = lookup(args, command, arg.key, Presence::Required);
  if (!found) {
    return std::unexpected(std::move(found.error()));
  }
  const Json& value = **found;
  // A lone string is not wrapped into a list; it is rejected with the cause "expected a sequence".
  if (!value.is_array()) {
    return std::unexpected(wrong_type(arg.key, command, value, "a sequence"));
  }
  std::vector<std::string> texts;
  texts.reserve(value.size());
  for (const Json& element : value) {
    // The first element that is not a string rejects the whole list; the error names the list's
    // key and not the element's position, so ["a", 1] gives "invalid type: integer `1`, expected a
    // string".
    auto text = text_of(element, arg.key, command);
    if (!text) {
      return std::unexpected(std::move(text.error()));
    }
    texts.push_back(std::move(*text));
  }
  return texts;
}

}  // namespace rk
