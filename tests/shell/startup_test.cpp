// SPDX-License-Identifier: MIT
#include "shell/startup.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <spdlog/spdlog.h>

#include <stdexcept>

#include "support/fixtures.hpp"

namespace rk::shell {
namespace {

// Every case runs `parse_arguments` on a list of arguments without the program name. The valid
// runs check one option each, and the table pins down the exact error text for each kind of
// misuse.
TEST(StartupArguments, OptionsAndTheirErrors) {
  using Args = std::vector<std::string_view>;
  // `ok` unwraps the parse with `value()`, so a list that unexpectedly fails ends this test with
  // an exception instead of reading a field of an empty result.
  auto ok = [](Args args) { return parse_arguments(args).value(); };
  EXPECT_FALSE(ok({}).browser);
  EXPECT_TRUE(ok({"--browser"}).browser);
  // Leaving out `--port` gives an empty optional, which is not the same as an explicit `--port=0`
  // (see below).
  EXPECT_FALSE(ok({"--browser"}).port.has_value());  // the default port
  EXPECT_EQ(ok({"--browser", "--port", "8123"}).port, 8123);
  // The `--port=N` form is accepted before `--browser` as well as after it, and 0 counts as a real
  // value, not as "no port".
  EXPECT_EQ(ok({"--port=0", "--browser"}).port, 0);
  EXPECT_TRUE(ok({"--help"}).help);
  struct Case {
    Args args;
    const char* error;
  } cases[] = {
      {{"--port", "8123"}, "--port needs --browser"},
      {{"--browser", "--port"}, "--port needs a value"},
      {{"--browser", "--port", "65536"}, "invalid port: 65536"},
      {{"--browser", "--port", "80x"}, "invalid port: 80x"},
      {{"--browser", "--port="}, "invalid port: "},
      {{"--window"}, "unknown argument: --window"},
  };
  // Every case must fail. `ASSERT` stops at the first list that parses and prints the error that
  // list was meant to produce.
  for (const Case& c : cases) {
    auto parsed = parse_arguments(c.args);
    ASSERT_FALSE(parsed.has_value()) << c.error;
    EXPECT_EQ(parsed.error(), c.error);
  }
}

TEST(ContextThread, RunsTheBodyOnANamedThreadWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  std::string name;
  // The body reads the stack size and name of the thread it runs on, then builds the real context,
  // so the test checks both the thread and the result.
  auto built = build_context_on_thread([&] {
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    // The buffer is zeroed so it is always terminated. Linux thread names hold at most 15
    // characters, which "gen-app-context" fills exactly.
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
    return context_thread_main();
  });
  ASSERT_TRUE(built.has_value()) << built.error();
  EXPECT_EQ(built->config.identity.product_name, "reelkeeper");
  // 8 MiB is 8 * 1024 * 1024 = 8388608 bytes. `GE` allows the attribute to report a rounded-up
  // size.
  EXPECT_GE(stack, std::size_t{8} * 1024 * 1024);
  EXPECT_EQ(name, "gen-app-context");
}

// Points XDG_STATE_HOME into a fresh temporary tree, so the logs a run writes land under
// `home/state` and disappear with it.
struct StartupRun : ::testing::Test {
  test::TempDir home;
  test::ScopedEnv state_home{"XDG_STATE_HOME", (home / "state").string()};
  int front_end_calls = 0;

  // Window and browser get the same lambda. It captures `this`, so calls through either hook add
  // to one counter, and it returns the given outcome unchanged.
  StartupHooks hooks(std::expected<int, std::string> outcome) {
    StartupHooks h;
    h.window = [this, outcome](AppState&,
                               const AppContext& context) -> std::expected<int, std::string> {
      ++front_end_calls;
      EXPECT_EQ(main_window(context).label, "reelkeeper");
      return outcome;
    };
    h.browser = h.window;
    return h;
  }
  // Removes every logger left in spdlog's registry, so each test's run starts with an empty one.
  void TearDown() override { spdlog::drop_all(); }
};

TEST_F(StartupRun, ContextFailureEndsWith101BeforeAnyFrontEndStarts) {
  StartupHooks h = hooks(0);
  // A context body that throws stands for a failure inside the context thread.
  h.context_body = []() -> AppContext { throw std::runtime_error("broken table"); };
  testing::internal::CaptureStderr();
  const int code = run({}, h);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 101);
  EXPECT_EQ(err, "failed to create the generated application context: broken table\n");
  EXPECT_EQ(front_end_calls, 0);
  // The state tree is never created, which shows the failure came before logging was set up.
  EXPECT_FALSE(std::filesystem::exists(home / "state"));  // the shell never started
}

TEST_F(StartupRun, FrontEndOutcomeBecomesTheExitCode) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({}, hooks(0)), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(std::filesystem::exists(home / "state/com.reelkeeper.app/logs/reelkeeper.log"));

  testing::internal::CaptureStderr();
  // `.browser = true` routes the run through the browser hook. An unexpected outcome becomes exit
  // code 101, with its text after the fixed prefix.
  EXPECT_EQ(run({.browser = true}, hooks(std::unexpected(std::string("no display")))), 101);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "error while running reelkeeper: no display\n");
  // One call per run, both made on this fixture.
  EXPECT_EQ(front_end_calls, 2);
}

}  // namespace
}  // namespace rk::shell
