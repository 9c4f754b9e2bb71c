// SPDX-License-Identifier: MIT
#include "platform/program_search.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using rk::platform::find_program;
using rk::test::ScopedEnv;
using rk::test::TempDir;
using rk::test::write_stub_program;

// The path the search finds, or the text of its failure.
std::string search(std::string_view name) {
  // Folds both outcomes into one string so each expectation compares a single value: the found
  // path as text, or the failure's text.
  const auto found = find_program(name);
  return found ? found->string() : found.error().text;
}

// The text expected wherever a name exists but cannot run: the system message for errno 13 with
// its number appended.
constexpr const char* kDenied = "Permission denied (os error 13)";

// PATH is first:second; first holds only things that cannot run (a file without the execute bit, a
// directory), so each lookup must pass over them and take the runnable stub in second.
TEST(FindProgram, SearchesPathInOrderAndSkipsWhatCannotRun) {
  TempDir first, second;
  write_stub_program(second.path(), "tool", "exit 0");
  rk::test::write_file(first / "tool", "not executable");  // no execute bit
  fs::create_directory(first / "dir-tool");
  write_stub_program(second.path(), "dir-tool", "exit 0");
  rk::test::write_file(first / "plain-only", "not executable");
  fs::create_directory(second / "dir-only");
  ScopedEnv path("PATH", first.path().string() + ":" + second.path().string());

  EXPECT_EQ(search("tool"), (second / "tool").string());
  EXPECT_EQ(search("dir-tool"), (second / "dir-tool").string());
  EXPECT_EQ(search("no-such-tool"), "program not found");
  // An empty name matches nothing and gives the same failure as an unknown name.
  EXPECT_EQ(search(""), "program not found");
  // Found, but nothing of that name can run: the system's reason, as exec would give it.
  EXPECT_EQ(search("plain-only"), kDenied);
  // A directory alone on PATH also counts as found but not runnable, so it reports the denial and
  // not "program not found".
  EXPECT_EQ(search("dir-only"), kDenied);

  // Once first holds a runnable tool too, it wins, because PATH entries are tried in order.
  write_stub_program(first.path(), "tool", "exit 0");
  EXPECT_EQ(search("tool"), (first / "tool").string());
}

// A name with a slash is not searched for on PATH; it is checked at that exact path.
TEST(FindProgram, ANameWithADirectoryIsTakenAsItStands) {
  TempDir dir;
  write_stub_program(dir.path(), "runs", "exit 0");
  rk::test::write_file(dir / "plain", "not executable");
  rk::test::write_file(dir / "file", "");
  // A path that goes through a regular file ("file/below") reports "program not found", the same
  // as a missing one.
  const std::pair<fs::path, std::string> cases[] = {
      {dir / "runs", (dir / "runs").string()},
      {dir / "plain", kDenied},
      {dir.path(), kDenied},
      {dir / "missing", "program not found"},
      {dir / "file" / "below", "program not found"},
  };
  for (const auto& [program, outcome] : cases) {
    EXPECT_EQ(search(program.string()), outcome) << program;
  }
}

// Empty PATH entries (an empty PATH, "::", a trailing ":"), "." and a relative entry would all
// point into the working directory; none of them may find the tool placed there.
TEST(FindProgram, NeverLooksInTheCurrentDirectory) {
  TempDir cwd, elsewhere;
  write_stub_program(cwd.path(), "cwd-only-tool", "exit 0");
  rk::test::ScopedCwd guard(cwd.path());
  const std::vector<std::string> paths{"", ".", "::", "relative/..",
                                       elsewhere.path().string() + ":"};
  for (const auto& entries : paths) {
    ScopedEnv path("PATH", entries);
    EXPECT_EQ(search("cwd-only-tool"), "program not found") << "PATH=" << entries;
  }
  // With PATH unset, the working directory is not searched either.
  ScopedEnv unset("PATH", std::nullopt);
  EXPECT_EQ(search("cwd-only-tool"), "program not found");
  // A name with a directory part is taken as it stands.
  EXPECT_EQ(search("./cwd-only-tool"), "./cwd-only-tool");
}

TEST(FindProgram, DirectoryOfTheExecutableComesFirst) {
  // The directory that holds the running test binary.
  const fs::path exe_dir = fs::read_symlink("/proc/self/exe").parent_path();
  TempDir on_path;
  // The pid makes the name unique, so runs of this test at the same time do not share a stub.
  const std::string name = "rk-exe-dir-probe-" + std::to_string(::getpid());
  write_stub_program(on_path.path(), name, "exit 0");
  ScopedEnv path("PATH", on_path.path().string());
  EXPECT_EQ(search(name), (on_path / name).string());
  const auto beside = write_stub_program(exe_dir, name, "exit 0");
  // A stub beside the binary is found before the one on PATH.
  EXPECT_EQ(search(name), beside.string());
  // Removed so that no stub stays beside the test binary.
  fs::remove(beside);
}

}  // namespace
