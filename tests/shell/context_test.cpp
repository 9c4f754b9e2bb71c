// SPDX-License-Identifier: MIT
#include "shell/context.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "shell/embedded.hpp"

namespace rk::shell {
namespace {

// build_context assembles the whole configuration, so these checks pin the fixed values it reads
// in: the product identity and the one window's size, flags and start page.
TEST(AppContext, IdentityAndWindow) {
  const AppContext context = build_context();
  const Identity& identity = context.config.identity;
  EXPECT_EQ(identity.product_name, "reelkeeper");
  EXPECT_EQ(identity.version, "0.1.0");
  EXPECT_EQ(identity.identifier, "com.reelkeeper.app");

  // Checking the count first stops the test before main_window is asked for a window that isn't
  // there.
  ASSERT_EQ(context.config.windows.size(), 1u);
  const WindowConfig& window = main_window(context);
  EXPECT_EQ(window.label, "reelkeeper");
  EXPECT_EQ(window.title, "reelkeeper");
  EXPECT_EQ(window.width, 1280.0);
  EXPECT_EQ(window.height, 800.0);
  EXPECT_TRUE(window.center);
  EXPECT_TRUE(window.devtools);
  EXPECT_EQ(window.url, "index.html");
  EXPECT_TRUE(window.resizable && window.decorations);
}

TEST(AppContext, IconAndAssets) {
  const AppContext context = build_context();
  const WindowIcon& icon = context.default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 by 32 pixels at four bytes each (RGBA) gives 32 × 32 × 4 = 4096 bytes.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Referred to, not copied: the pixels are the compiled-in bytes themselves.
  bool refers = false;
  // This compares addresses, not contents: a copy with equal bytes would not match, while any one
  // embedded file whose data pointer is the icon's is enough.
  for (const EmbeddedFile& file : config_files()) refers |= file.data == icon.rgba.data();
  EXPECT_TRUE(refers);

  // Same address check for the assets: their entries share storage with the compiled-in web asset
  // table.
  EXPECT_EQ(context.assets.entries().data(), web_asset_files().data());
}

TEST(AppContext, ContextThreadMainBuildsTheSameValue) {
  const AppContext context = context_thread_main();
  EXPECT_EQ(context.config.identity.identifier, "com.reelkeeper.app");
  // 91 is the number of allowed commands that the permission tests count.
  EXPECT_EQ(context.permissions.allowed.size(), 91u);
}

TEST(SemanticVersion, ParsesThreeNumbersOnly) {
  const SemanticVersion version = parse_version("12.3.45");
  EXPECT_EQ(version.major, 12u);
  EXPECT_EQ(version.minor, 3u);
  EXPECT_EQ(version.patch, 45u);
  // Each of these is refused: empty input, too few or too many parts, letters, trailing characters
  // and a sign.
  for (const char* bad : {"", "1", "1.2", "1.2.", "1.2.3.4", "a.b.c", "1.2.3x", "-1.2.3"}) {
    EXPECT_THROW(parse_version(bad), std::runtime_error) << bad;
  }
}

}  // namespace
}  // namespace rk::shell
