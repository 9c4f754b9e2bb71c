// SPDX-License-Identifier: MIT
// The answers of file systems that a test machine's own disks do not give: what FUSE, exFAT and
// NTFS disks say to the calls that write a file in place of another. They are made for one
// process through a seccomp filter, which lasts for its life: install them in a forked child.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rk::test {

enum FsLack : unsigned {
  kNoUnnamedFiles = 1u << 0,     // open with O_TMPFILE: EOPNOTSUPP
  kNoProcLinks = 1u << 1,        // linkat that follows a link, as through /proc/self/fd: ENOENT
  kNoHardLinks = 1u << 2,        // link, linkat of a name: EPERM
  kNoNoReplaceRename = 1u << 3,  // renameat2 with RENAME_NOREPLACE: EINVAL
  kNoSpace = 1u << 4,            // write to a descriptor above 2 (a file): ENOSPC, as a full disk
};

struct DiskKind {
  std::string_view name;
  unsigned lacks;
};

// The disks a file write has to work on, each with what it lacks.
inline constexpr DiskKind kDiskKinds[] = {
    {"a local disk", 0},
    {"a system without /proc", kNoProcLinks},
    {"a disk without unnamed files", kNoUnnamedFiles},
    {"an exFAT disk", kNoUnnamedFiles | kNoProcLinks | kNoHardLinks},
    {"a disk with neither links nor a rename that keeps a file",
     kNoUnnamedFiles | kNoProcLinks | kNoHardLinks | kNoNoReplaceRename},
};

// Makes the calling process get those answers from now on; false when the filter cannot be
// installed.
bool lack(unsigned lacks);

// Forks a child that lacks `lacks` and runs `body`, which returns the child's exit code; the
// child ends with 125 when the filter cannot be installed. Returns the child's pid.
pid_t fork_lacking(unsigned lacks, const std::function<int()>& body);

// Starts a child that lacks `lacks` and makes write 0, 1, 2, ... until it is killed, `delay`
// after its first write has ended, and reaps it. Fails when it did not start or a write failed.
::testing::AssertionResult kill_amid_writes(unsigned lacks, std::chrono::microseconds delay,
                                            const std::function<bool(unsigned)>& write);

// Runs `body(0)` to `body(count - 1)` at once, each in a forked child that lacks `lacks`, and
// returns what each gave, in that order; none for a child that gave none, more than
// kAtOnceResultBytes, or did not end by itself.
inline constexpr std::size_t kAtOnceResultBytes = 4096;
std::vector<std::optional<std::string>> at_once(
    int count, unsigned lacks, const std::function<std::optional<std::string>(int)>& body);

// The exit code of the child `pid`, waited for by its pid; -1 when it did not exit by itself.
int exit_code_of(pid_t pid);

// A start shared with forked children. Each child says it is ready and then spins until the
// start is given, so that all of them start within a moment of each other, not one scheduler
// wake-up apart (long enough for a short write to finish before the next child begins).
class StartLine {
 public:
  StartLine();
  ~StartLine();
  StartLine(const StartLine&) = delete;
  StartLine& operator=(const StartLine&) = delete;

  // In a child: whether the start came within 10 s.
  bool wait() const;
  // In the parent: waits up to 10 s for `children` to be ready, then starts them; whether they
  // all were.
  bool start(int children);

 private:
  struct Shared {
    std::atomic<int> ready;
    std::atomic<bool> go;
  };
  Shared* shared_;
};

}  // namespace rk::test
