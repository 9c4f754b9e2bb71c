// SPDX-License-Identifier: MIT
#include "core/json_text.hpp"

#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

namespace rk {
namespace {

void write_float(double value, std::string& out) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  out += text;
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void write(const Json& value, std::string& out) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        out += Json(key).dump();
        out += ':';
        write(member, out);
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        write(element, out);
      }
      out += ']';
      return;
    }
    case Json::value_t::number_float:
      write_float(value.get<double>(), out);
      return;
    default:
      out += value.dump();
      return;
  }
}

// Builds the value as it is read, with an explicit stack of the open arrays and objects. A value
// goes into the innermost open container (under the key just read) or becomes the root.
class BoundedBuilder final : public nlohmann::json_sax<Json> {
 public:
  explicit BoundedBuilder(std::size_t max_depth) : max_depth_(max_depth) {}

  Json take() { return std::move(root_); }
  bool too_deep() const { return too_deep_; }

  bool null() override { return put(nullptr); }
  bool boolean(bool value) override { return put(value); }
  bool number_integer(number_integer_t value) override { return put(value); }
  bool number_unsigned(number_unsigned_t value) override { return put(value); }
  bool number_float(number_float_t value, const string_t&) override { return put(value); }
  bool string(string_t& value) override { return put(std::move(value)); }
  bool binary(binary_t&) override { return false; }  // never in a text

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool key(string_t& value) override {
    // The slot stays valid: nothing else is added to this object until its value is read.
    slot_ = &(*open_.back())[std::move(value)];
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  Json* place(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& container = *open_.back();
    if (container.is_array()) {
      container.push_back(std::move(value));
      return &container.back();
    }
    *slot_ = std::move(value);
    return slot_;
  }
  bool put(Json value) {
    place(std::move(value));
    return true;
  }
  bool open(Json container) {
    if (open_.size() >= max_depth_) {
      too_deep_ = true;
      return false;
    }
    open_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  std::size_t max_depth_;
  Json root_;
  std::vector<Json*> open_;  // the containers being read, outermost first
  Json* slot_ = nullptr;     // where the value of the key just read goes
  bool too_deep_ = false;
};

}  // namespace

std::expected<Json, JsonTextError> parse_json_text(std::string_view text, std::size_t max_depth) {
  BoundedBuilder builder(max_depth);
  if (!Json::sax_parse(text, &builder)) {
    return std::unexpected(builder.too_deep() ? JsonTextError::TooDeep : JsonTextError::NotJson);
  }
  return builder.take();
}

std::string json_text(const Json& value) {
  std::string out;
  write(value, out);
  return out;
}

}  // namespace rk
