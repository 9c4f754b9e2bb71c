// SPDX-License-Identifier: MIT
#include "core/json_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace rk {
namespace {

// Builds depth opening brackets, the inner text, then depth closing brackets: nested(3, "x") gives
// "[[[x]]]". That text is refused because x is not a JSON value.
std::string nested(std::size_t depth, const std::string& inner = "") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// Wraps "1" in depth objects that each use the key "a": depth 2 gives {"a":{"a":1}}. This lets
// object nesting be checked apart from array nesting.
std::string nested_objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
  return text + "1" + std::string(depth, '}');
}

TEST(BoundedJsonText, ReadsWhatJsonParseReads) {
  for (const char* text : {
           R"({"command":"scan_directory","args":{"rootId":"a","n":[1,-2,3.5,1e300,null,true]}})",
           R"({"b":1,"a":2,"b":3})",  // the last duplicate wins, in the place of the first
           R"("caf\u00e9 \ud83c\udfac")",
           "18446744073709551615",
           " [ ] ",
       }) {
    // A limit of 8 is above the depth of every sample, so a refusal here would come from reading
    // the text differently, not from the depth cutoff.
    const auto read = parse_json_text(text, 8);
    ASSERT_TRUE(read.has_value()) << text;
    const Json expected = Json::parse(text);
    EXPECT_EQ(*read, expected) << text;
    // Equality of values alone would not catch a change in key order or an integer read as a
    // float; comparing the dumps does.
    EXPECT_EQ(read->dump(), expected.dump()) << text;  // key order and number kinds too
  }
}

TEST(BoundedJsonText, RefusesTextThatIsNotJsonAndNestingBeyondTheLimit) {
  // Each case pairs a text and a nesting limit with the exact outcome: either a value equal to
  // Json::parse of the text, or an error kind. The limit is inclusive. 512 levels pass at limit
  // 512 and 513 fail. {"a":{"b":[{}]}} holds four containers, so limit 3 refuses it, while
  // {"a":{"b":[1]}} holds three and passes.
  struct Case {
    std::string text;
    std::size_t limit;
    std::expected<Json, JsonTextError> outcome;
  } cases[] = {
      {nested(512), 512, Json::parse(nested(512))},
      {nested(513), 512, std::unexpected(JsonTextError::TooDeep)},
      {R"({"a":{"b":[{}]}})", 3, std::unexpected(JsonTextError::TooDeep)},
      {R"({"a":{"b":[1]}})", 3, Json::parse(R"({"a":{"b":[1]}})")},
      // Read and refused without walking the depth on the stack.
      {nested(100000), 512, std::unexpected(JsonTextError::TooDeep)},
      {nested_objects(100000), 512, std::unexpected(JsonTextError::TooDeep)},
      {nested_objects(20), 20, Json::parse(nested_objects(20))},
      {"", 512, std::unexpected(JsonTextError::NotJson)},
      {"{\"a\":1", 512, std::unexpected(JsonTextError::NotJson)},
      {"[1] [2]", 512, std::unexpected(JsonTextError::NotJson)},
      {"\"\xff\"", 512, std::unexpected(JsonTextError::NotJson)},
      {nested(3, "x"), 512, std::unexpected(JsonTextError::NotJson)},
  };
  for (const Case& c : cases) {
    // Only the first 40 characters are printed on failure, because the deepest cases are 200000
    // characters long.
    EXPECT_EQ(parse_json_text(c.text, c.limit), c.outcome) << c.text.substr(0, 40);
  }
}

}  // namespace
}  // namespace rk
