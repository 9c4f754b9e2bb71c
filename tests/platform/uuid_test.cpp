// SPDX-License-Identifier: MIT
#include "platform/uuid.hpp"

#include <gtest/gtest.h>

#include <array>
#include <regex>
#include <set>
#include <string>
#include <utility>

#include "platform/random.hpp"

namespace rk::platform {
namespace {

TEST(UuidV5, MatchesPublishedValues) {
  struct Case {
    // The reference binds to the library's namespace constant itself, so each case compares
    // against the same bytes that uuid_v5 receives.
    const UuidBytes& name_space;
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      // The DNS examples published with Python's uuid module and RFC 4122's errata.
      {kUuidNamespaceDns, "python.org", "886313e1-3b8a-5372-9b90-0c9aee199e5d"},
      {kUuidNamespaceDns, "www.example.com", "2ed6657d-e927-568b-95e1-2665a8aea6a2"},
      {kUuidNamespaceUrl, "https://example.com/", "dd2c1780-811a-5296-81c5-178a0ef488bc"},
      {kUuidNamespaceUrl, "custom:abc::/data/Videos", "a8e08b2c-4512-5a9e-a752-a51c64fc7669"},
  };
  // Streaming c.name into the assertion names the failing case in the message.
  for (const Case& c : cases) EXPECT_EQ(uuid_v5(c.name_space, c.name), c.expected) << c.name;
}

TEST(UuidV5, NamesOfNonAsciiBytesAreHashedAsGiven) {
  // Worked out with SHA-1 over the name space bytes and the name's bytes as they stand: UTF-8,
  // bytes that are no UTF-8, an inner NUL and the empty name.
  const std::pair<std::string, const char*> cases[] = {
      {"视频", "43ec0ca5-c625-5aa5-857e-cea2f732f189"},
      {"\xff\xfe", "cc607923-616e-5631-b476-905aefd52f98"},
      {std::string("a\0b", 3), "7881dd1e-3474-5a4c-847c-b4137040609a"},
      {"", "1b4db7eb-4057-5ddf-91e0-36dec72071f5"},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(uuid_v5(kUuidNamespaceUrl, name), expected) << testing::PrintToString(name);
  }
  // The name's bytes are not case-folded, so "a" and "A" give different ids; the second check
  // shows that the name space enters the hash too.
  EXPECT_NE(uuid_v5(kUuidNamespaceUrl, "a"), uuid_v5(kUuidNamespaceUrl, "A"));
  EXPECT_NE(uuid_v5(kUuidNamespaceUrl, "a"), uuid_v5(kUuidNamespaceDns, "a"));
}

TEST(UuidV4, HasTheVersionAndVariantBitsAndDiffersEachTime) {
  // Only lowercase hex passes. The third group must open with the version nibble 4. The fourth
  // group must open with 8, 9, a or b, the nibbles whose top two bits are 10.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = new_uuid_v4();
    ASSERT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  // The set drops repeats, so any repeated id over the 200 draws shows up as a size below 200.
  EXPECT_EQ(seen.size(), 200U);
}

TEST(UuidText, WritesLowercaseGroups) {
  UuidBytes bytes{};
  // Each byte differs (0xf0 + 0 = f0 up to 0xf0 + 15 = ff), so the expected text checks byte order
  // and the 8-4-4-4-12 grouping at once.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0xf0 + i);
  EXPECT_EQ(uuid_text(bytes), "f0f1f2f3-f4f5-f6f7-f8f9-fafbfcfdfeff");
}

TEST(SecureRandom, FillsLargeBuffersAndEmptyOnes) {
  std::array<std::uint8_t, 4096> a{};
  std::array<std::uint8_t, 4096> b{};
  secure_random_bytes(a);
  secure_random_bytes(b);
  // The buffers start equal (all zero), so they can differ only if both calls wrote into them.
  EXPECT_NE(a, b);
  // An empty span must be accepted; the test only needs the call to return.
  secure_random_bytes(std::span<std::uint8_t>{});
}

}  // namespace
}  // namespace rk::platform
