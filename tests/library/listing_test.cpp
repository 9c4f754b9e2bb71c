// SPDX-License-Identifier: MIT
#include "library/listing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/process.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;

// The name is everything after the eighth whitespace-separated column. Runs of white space,
// including tabs, U+3000 and the no-break space, collapse to one space, and both ends are trimmed.
// A link keeps its " -> target" part. A line with fewer than nine columns has no name.
TEST(ListingEntryName, ReadsTheNinthColumnOnward) {
  const struct {
    const char* line;
    std::optional<std::string> name;
  } cases[] = {
      {"-rw-r--r-- 1 user group 1234 Dec 15 10:00 clip.mp4", "clip.mp4"},
      {"  -rw-r--r--   1 user group 1234 Dec 15 10:00   clip.mp4  ", "clip.mp4"},
      {"-rw-r--r-- 1 user group 1234 Dec 15 10:00 my  summer\tclip.mp4", "my summer clip.mp4"},
      {"lrwxrwxrwx 1 user group 4 Dec 15 10:00 link -> sub", "link -> sub"},
      {"drwxr-xr-x 2 user group 4096 Dec 15 2025 .", "."},
      {"-rw-r--r-- 1 user group 1 Dec 15 10:00 中文\u3000名字.mkv",
       "中文 名字.mkv"},  // U+3000 is white space
      {"-rw-r--r-- 1 user group 1 Dec 15 10:00\u00a0nbsp.mp4", "nbsp.mp4"},
      {"-rw-r--r-- 1 user group 1234 Dec 15 10:00", std::nullopt},
      {"total 12", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(rk::listing_entry_name(c.line), c.name) << c.line;
}

// Lines split on "\n". A "\r" is dropped only directly before "\n"; a lone "\r" stays inside its
// line. Blank lines inside the text are kept, but nothing follows a final newline, and the leading
// total line is dropped. A last line with no newline is kept, and empty input gives no lines.
TEST(ListingOutput, SplitsLinesAndDropsTheTotalLine) {
  using Lines = std::vector<std::string>;
  const struct {
    const char* text;
    Lines lines;
  } cases[] = {
      {"total 8\na\nb\n", {"a", "b"}},
      {"total 8\r\na\r\nb", {"a", "b"}},
      {"total 8\n\na\n\n", {"", "a", ""}},
      {"total 8\na\rb\n", {"a\rb"}},
      {"total 0\n", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(rk::split_listing_output(c.text), c.lines) << c.text;
}

// A name is a video when the text after its last dot is a video extension, compared without case.
// A name that is only a dot and an extension counts, but a trailing dot or a further extension
// such as ".part" does not.
TEST(ListingVideoName, ExtensionIsWhatFollowsTheLastDot) {
  const struct {
    const char* name;
    bool video;
  } cases[] = {
      {"clip.mp4", true}, {"clip.MKV", true}, {".mp4", true},       {"a.b.webm", true},
      {"movie", false},   {"clip.", false},   {"notes.txt", false}, {"clip.mp4.part", false},
  };
  for (const auto& c : cases) EXPECT_EQ(rk::is_listed_video_name(c.name), c.video) << c.name;
}

// A name that climbs out of the directory, is absolute, or is empty gives no path, so a listing
// cannot point outside the directory it lists.
TEST(ListingEntryPath, RejectsNamesThatCannotBeOneEntry) {
  const fs::path dir = "/videos/a";
  EXPECT_EQ(rk::listing_entry_path(dir, "clip.mp4"), fs::path("/videos/a/clip.mp4"));
  EXPECT_EQ(rk::listing_entry_path(dir, "../../etc/x.mp4"), std::nullopt);
  EXPECT_EQ(rk::listing_entry_path(dir, "/etc/x.mp4"), std::nullopt);
  EXPECT_EQ(rk::listing_entry_path(dir, ""), std::nullopt);
}

namespace {

// Records the names that parse_listing passed to each callback, in call order.
struct Parsed {
  std::vector<std::string> videos;
  std::vector<std::string> directories;
};

// The video callback returns whether it took the name. accept lets a test refuse names, standing
// in for a video that cannot be probed.
Parsed parse(const std::vector<std::string>& lines,
             const std::function<bool(const std::string&)>& accept = nullptr) {
  Parsed parsed;
  rk::parse_listing(
      lines,
      [&](const std::string& name) {
        if (accept && !accept(name)) return false;
        parsed.videos.push_back(name);
        return true;
      },
      [&](const std::string& name) { parsed.directories.push_back(name); });
  return parsed;
}

// Nine columns with the name last, matching what listing_entry_name reads.
std::string file_line(const std::string& name) {
  return "-rw-r--r-- 1 u g 10 Dec 15 10:00 " + name;
}
std::string dir_line(const std::string& name) {
  return "drwxr-xr-x 2 u g 4096 Dec 15 10:00 " + name;
}

}  // namespace

// Only "-" lines with a video name and "d" lines other than "." and ".." are taken. Links, device
// files, blank lines and a line with only eight columns (short.mp4 has no time column) are
// skipped. A directory name comes back with its spaces collapsed.
TEST(ParseListing, TakesRegularVideoFilesAndDirectoriesOnly) {
  const Parsed parsed = parse({
      dir_line("."),
      dir_line(".."),
      file_line("a.mp4"),
      "",
      file_line(".mp4"),
      file_line("movie"),
      file_line("clip.MKV"),
      file_line("notes.txt"),
      "lrwxrwxrwx 1 u g 3 Dec 15 10:00 link.mp4 -> a.mp4",
      "lrwxrwxrwx 1 u g 3 Dec 15 10:00 linkdir -> sub",
      "crw-rw-rw- 1 root root 1, 3 Dec 15 10:00 null.mp4",
      dir_line("sub"),
      "-rw-r--r-- 1 u g 10 Dec 15 short.mp4",
      dir_line("two  spaces"),
  });
  EXPECT_EQ(parsed.videos, (std::vector<std::string>{"a.mp4", ".mp4", "clip.MKV"}));
  EXPECT_EQ(parsed.directories, (std::vector<std::string>{"sub", "two spaces"}));
}

// Videos and directories are capped at 1000 each, and the first ones are kept. A separate cap
// stops reading after 10000 lines.
TEST(ParseListing, CapsLinesVideosAndDirectories) {
  std::vector<std::string> lines;
  for (int i = 0; i < 1005; ++i) lines.push_back(file_line("v" + std::to_string(i) + ".mp4"));
  for (int i = 0; i < 1005; ++i) lines.push_back(dir_line("d" + std::to_string(i)));
  Parsed parsed = parse(lines);
  EXPECT_EQ(parsed.videos.size(), 1000u);
  EXPECT_EQ(parsed.videos.back(), "v999.mp4");
  EXPECT_EQ(parsed.directories.size(), 1000u);
  EXPECT_EQ(parsed.directories.back(), "d999");

  // Only the first 10000 lines are looked at, ignored and empty ones included.
  std::vector<std::string> long_listing(9999, "");
  long_listing.push_back(dir_line("last_read"));
  long_listing.push_back(dir_line("never_read"));
  EXPECT_EQ(parse(long_listing).directories, (std::vector<std::string>{"last_read"}));
}

// The cap counts only accepted videos: v0 to v9 are refused, so v10 to v1009 fill the 1000 places.
TEST(ParseListing, OnlyVideosThatWereYieldedCountTowardsTheCap) {
  std::vector<std::string> lines;
  for (int i = 0; i < 1010; ++i) lines.push_back(file_line("v" + std::to_string(i) + ".mp4"));
  // The first ten cannot be probed; the cap then lets ten later ones in.
  const Parsed parsed =
      parse(lines, [](const std::string& name) { return std::stoi(name.substr(1)) >= 10; });
  EXPECT_EQ(parsed.videos.size(), 1000u);
  EXPECT_EQ(parsed.videos.front(), "v10.mp4");
  EXPECT_EQ(parsed.videos.back(), "v1009.mp4");
}

// The real ls also prints "." and "..". The name with a double space is read back with a single
// space, as listing_entry_name collapses it.
TEST(RunLsListing, ListsTheRealDirectory) {
  rk::test::TempDir dir;
  rk::test::write_file(dir / "my  clip.mp4", "x");
  fs::create_directory(dir / "sub");
  const auto outcome = rk::run_ls_listing(dir.path());
  const auto* listed = std::get_if<rk::ListingLines>(&outcome);
  ASSERT_NE(listed, nullptr);
  std::vector<std::string> names;
  for (const auto& line : listed->lines)
    names.push_back(rk::listing_entry_name(line).value_or("?"));
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "my clip.mp4", "sub"}));
}

// With PATH set to an empty directory, ls cannot be found, which gives ListingNotStarted. A
// missing directory makes ls exit with code 2, which gives ListingFailed carrying that code.
TEST(RunLsListing, ReportsStartFailureAndExitCode) {
  rk::test::TempDir bin;
  {
    rk::test::ScopedEnv path("PATH", bin.path().string());
    const auto outcome = rk::run_ls_listing(bin.path());
    const auto* not_started = std::get_if<rk::ListingNotStarted>(&outcome);
    ASSERT_NE(not_started, nullptr);
    EXPECT_EQ(not_started->error.text, "program not found");
  }
  rk::test::TempDir dir;
  const auto outcome = rk::run_ls_listing(dir / "missing");
  const auto* failed = std::get_if<rk::ListingFailed>(&outcome);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->exit_code, 2);
}

// The stub ls sleeps 10 s, but the 300 ms run timeout ends it, and the outcome is a failed run
// rather than a wait.
TEST(RunLsListing, HungListerCountsAsFailedRun) {
  rk::test::TempDir bin;
  rk::test::write_stub_program(bin.path(), "ls", "sleep 10");
  rk::test::ScopedEnv path("PATH", rk::test::stub_path(bin.path()));
  rk::test::ScopedRunTimeout bound(std::chrono::milliseconds(300));
  const auto outcome = rk::run_ls_listing(bin.path());
  EXPECT_TRUE(std::holds_alternative<rk::ListingFailed>(outcome));
}

// The stub writes each argument it receives on its own line. The expected arguments are "-la" and
// then the directory as a single operand. A relative directory is made absolute against the
// working directory, so a name starting with "-" can never be read as an option. Bytes that are
// not UTF-8 are passed unchanged.
TEST(RunLsListing, PassesTheDirectoryAsOneOperandNeverAsAnOption) {
  rk::test::TempDir bin;
  const fs::path argv_file = bin / "argv";
  rk::test::write_stub_program(bin.path(), "ls",
                               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                   argv_file.string() + "'\nprintf 'total 0\\nline\\n'");
  rk::test::ScopedEnv path("PATH", rk::test::stub_path(bin.path()));
  rk::test::TempDir cwd;
  const rk::test::ScopedCwd in(cwd.path());
  const std::string here = cwd.path().string();
  const struct {
    fs::path dir;
    std::string argument;
  } cases[] = {
      {"/videos/a b", "/videos/a b"},
      {"/videos/bad\xFF", "/videos/bad\xFF"},  // its bytes, not a lossy text
      {"--help", here + "/--help"},            // a relative name is made absolute
      {"-R", here + "/-R"},
      {"sub/dir", here + "/sub/dir"},
  };
  for (const auto& c : cases) {
    const auto outcome = rk::run_ls_listing(c.dir);
    const auto* listed = std::get_if<rk::ListingLines>(&outcome);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->lines, (std::vector<std::string>{"line"}));
    EXPECT_EQ(rk::test::read_file(argv_file), "-la\n" + c.argument + "\n");
  }
}

// The byte that is not UTF-8 becomes U+FFFD in the returned line, and the total line is still
// dropped.
TEST(RunLsListing, DecodesInvalidUtf8Lossily) {
  rk::test::TempDir bin;
  rk::test::write_stub_program(bin.path(), "ls", "printf 'total 0\\nbad \\377 name\\n'");
  rk::test::ScopedEnv path("PATH", rk::test::stub_path(bin.path()));
  const auto outcome = rk::run_ls_listing("/anywhere");
  const auto* listed = std::get_if<rk::ListingLines>(&outcome);
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->lines, (std::vector<std::string>{"bad \xEF\xBF\xBD name"}));
}
