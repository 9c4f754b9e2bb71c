// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "support/fixtures.hpp"

namespace rk {
namespace {

// The stand-in hands its one path to xdg-open as one absolute path, whatever characters it holds.
TEST(ExplorerStandIn, OpensThePathWithXdgOpenAsOneArgument) {
  test::TempDir dir;
  const auto log = dir / "args.txt";
  test::write_stub_program(
      dir.path(), "xdg-open",
      "for a in \"$@\"; do printf '<%s>\\n' \"$a\"; done > '" + log.string() + "'");
  test::ScopedEnv path("PATH", test::stub_path(dir.path()));
  const std::string explorer = std::string(RK_BIN_DIR) + "/explorer";
  const test::ScopedCwd cwd(dir.path());
  const std::string here = dir.path().string();
  struct Case {
    std::string path, seen;
  } cases[] = {
      {"/videos/a b; echo x", "</videos/a b; echo x>\n"},
      {"/视频/$(id)", "</视频/$(id)>\n"},
      // A relative path is made absolute: neither an option nor a URL.
      {"-rf", "<" + here + "/-rf>\n"},
      {"http://127.0.0.1:1/x", "<" + here + "/http://127.0.0.1:1/x>\n"},
      {"Videos", "<" + here + "/Videos>\n"},
  };
  for (const Case& c : cases) {
    auto run = platform::run_captured(explorer, {c.path});
    ASSERT_TRUE(run.has_value()) << run.error().error.text;
    EXPECT_EQ(run->exit_code, 0) << c.path;
    EXPECT_EQ(test::read_file(log).value_or(""), c.seen) << c.path;
  }
  auto usage = platform::run_captured(explorer, {});
  ASSERT_TRUE(usage.has_value());
  EXPECT_EQ(usage->exit_code, 1);
}

}  // namespace
}  // namespace rk
