// SPDX-License-Identifier: MIT
#include "shell/logging.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <ctime>
#include <regex>
#include <sstream>

#include "support/fixtures.hpp"

namespace rk::shell {
namespace {

TEST(LogFile, KeepOneRuleAtStartDeletesOnlyFilesLargerThanTheLimit) {
  test::TempDir dir;
  struct Case {
    std::size_t size;
    bool deleted;
  } cases[] = {{0, false}, {39999, false}, {40000, false}, {40001, true}, {100000, true}};
  for (const Case& c : cases) {
    const auto file = dir / "reelkeeper.log";
    test::write_file(file, std::string(c.size, 'x'));
    // The return value says whether the file was deleted, and the file's existence afterwards must
    // agree with it.
    EXPECT_EQ(prepare_log_file(file, kMaxLogFileSize), c.deleted) << c.size;
    EXPECT_EQ(std::filesystem::exists(file), !c.deleted) << c.size;
  }
  // A missing file has nothing to delete, so the answer is false.
  EXPECT_FALSE(prepare_log_file(dir / "missing.log", kMaxLogFileSize));
}

TEST(LogFile, RecordsAreAppendedOrBeginANewFileAndDebugIsDropped) {
  test::TempDir dir;
  const auto logs = dir / "state" / "logs";  // created when missing
  const std::string kept(40000, 'k');
  // At 40000 bytes the old file is just at the limit, so this start keeps it and appends to it.
  test::write_file(logs / "reelkeeper.log", kept);
  setup_logging({logs, "reelkeeper.log", kMaxLogFileSize, false});
  log_target("reelkeeper::test")->info("first start");
  // The debug record is dropped, so the logger's level lies above debug.
  log_target("reelkeeper::test")->debug("not written");
  // Records may still sit in buffers, so they are flushed before the file is read.
  spdlog::default_logger()->flush();
  std::string text = test::read_file(logs / "reelkeeper.log").value();
  EXPECT_TRUE(text.starts_with(kept));
  EXPECT_NE(text.find("[reelkeeper::test][INFO] first start\n"), std::string::npos);
  EXPECT_EQ(text.find("not written"), std::string::npos);

  // Now larger than the limit: the next start begins a new file.
  setup_logging({logs, "reelkeeper.log", kMaxLogFileSize, false});
  log_target("reelkeeper::test")->warn("second start");
  spdlog::default_logger()->flush();
  text = test::read_file(logs / "reelkeeper.log").value();
  EXPECT_TRUE(std::regex_match(
      text, std::regex(R"(\[[^\n]*\]\[reelkeeper::test\]\[WARN\] second start\n)")))
      << text;
  // A logger with no sinks replaces the default one, and every registered logger is dropped, so
  // later tests write nothing to this temporary file.
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("null"));
  spdlog::drop_all();
}

TEST(LogFile, NoChildInheritsTheOpenLog) {
  test::TempDir dir;
  setup_logging({dir.path(), "reelkeeper.log", kMaxLogFileSize, false});
  log_target("reelkeeper::test")->info("open");
  const std::string log = (dir / "reelkeeper.log").string();
  // Even a plain spawn, which hands on everything not marked close-on-exec, must not see it.
  const auto report = test::run_tool({test::helper_program("fd-report").string()});
  EXPECT_EQ(report.exit_code, 0) << report.output;
  EXPECT_EQ(report.output.find(log), std::string::npos) << report.output;
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("null"));
  spdlog::drop_all();
}

TEST(LogRecord, DateTimeInUtcTargetUpperCaseLevelAndMessage) {
  // Local time eight hours off UTC, so a record in local time would show.
  test::ScopedEnv tz("TZ", "UTC-8");
  // tzset makes the C library read the changed TZ before any time is formatted.
  tzset();
  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  sink->set_formatter(make_log_formatter());
  spdlog::logger logger("reelkeeper::shell", sink);
  // Trace level lets both the info and the error record through, whatever the default level is.
  logger.set_level(spdlog::level::trace);
  // The UTC date and hour are taken before and after logging, so the test still holds if the hour
  // turns over in between.
  const auto stamp = [] {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "[%Y-%m-%d][%H:", &utc);
    return std::string(text);
  };
  const std::string before = stamp();
  logger.info("hello 世界");
  logger.error("bad");
  const std::string after = stamp();
  tzset();

  const std::string text = out.str();
  EXPECT_TRUE(std::regex_match(
      text,
      std::regex(
          R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[reelkeeper::shell\]\[INFO\] hello 世界\n)"
          R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[reelkeeper::shell\]\[ERROR\] bad\n)")))
      << text;
  // The first record must begin with the UTC date and hour, not the local time eight hours ahead.
  EXPECT_TRUE(text.starts_with(before) || text.starts_with(after)) << text << " vs " << before;
}

}  // namespace
}  // namespace rk::shell
