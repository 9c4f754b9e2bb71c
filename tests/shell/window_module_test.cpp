// SPDX-License-Identifier: MIT
#include "shell/window_module.hpp"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/fixtures.hpp"

namespace rk::shell {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A real shared object of this process that is not the window module: the C library.
std::filesystem::path c_library() {
  Dl_info info{};
  EXPECT_NE(dladdr(reinterpret_cast<void*>(&::getpid), &info), 0);
  return info.dli_fname;
}

TEST(WindowModule, AnythingButTheWindowModuleIsRefusedWithItsFileAndReason) {
  test::TempDir dir;
  test::write_file(dir / "text.so", std::string(200, 'x'));
  struct Case {
    std::filesystem::path file;
    const char* reason;
  } cases[] = {
      {dir / "reelkeeper-window.so", "No such file"},
      {dir / "text.so", "invalid ELF header"},
      {c_library(), "is not the window module"},
  };
  for (const Case& c : cases) {
    auto front_end = load_window_front_end(c.file);
    ASSERT_FALSE(front_end.has_value()) << c.file;
    EXPECT_THAT(front_end.error(), StartsWith("cannot load the window: ")) << c.file;
    EXPECT_THAT(front_end.error(), HasSubstr(c.file.string())) << c.file;
    EXPECT_THAT(front_end.error(), HasSubstr(c.reason)) << c.file;
  }
}

TEST(WindowModule, OnlyAModuleOfThisBuildTreeIsTaken) {
  const auto helper = [](const char* build) {
    return std::filesystem::path(RK_TEST_HELPER_DIR) /
           (std::string("window-module-") + build + "-build.so");
  };
  auto front_end = load_window_front_end(helper("this"));
  ASSERT_TRUE(front_end.has_value()) << front_end.error();
  auto state = create_app_state();
  EXPECT_EQ((*front_end)(*state, build_context()), 7);  // the stand-in's answer

  // Same version, same sizes, another tree.
  const auto other = helper("other");
  front_end = load_window_front_end(other);
  ASSERT_FALSE(front_end.has_value());
  EXPECT_EQ(front_end.error(), "cannot load the window: " + other.string() +
                                   " belongs to another build of reelkeeper");
}

}  // namespace
}  // namespace rk::shell
