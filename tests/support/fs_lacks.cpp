// SPDX-License-Identifier: MIT
#include "support/fs_lacks.hpp"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fd.hpp"

namespace rk::test {
namespace {

constexpr std::uint32_t kNrOffset = offsetof(seccomp_data, nr);
constexpr std::uint32_t kArchOffset = offsetof(seccomp_data, arch);

// The low half of argument `index`: every flag looked at here lives there.
constexpr std::uint32_t arg_offset(unsigned index) {
  return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + index * sizeof(std::uint64_t));
}

sock_filter statement(std::uint16_t code, std::uint32_t k) { return BPF_STMT(code, k); }
sock_filter jump(std::uint16_t code, std::uint32_t k, std::uint8_t jt, std::uint8_t jf) {
  return BPF_JUMP(code, k, jt, jf);
}

// One rule: the call `nr`, with (argument `arg` & `mask`) == `value`, fails with `error`.
void add_rule(std::vector<sock_filter>& program, long nr, unsigned arg, std::uint32_t mask,
              std::uint32_t value, int error) {
  // A rule is six instructions. When the call number differs, the jump skips the four that follow.
  // When the masked argument differs, it skips only the return. Either way control falls into the
  // next rule, so the first rule that matches decides the answer.
  program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, kNrOffset));
  // The upper 16 bits of the return word select the errno action, so only the low 16 bits may
  // carry the error.
  program.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 0, 4));
  program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, arg_offset(arg)));
  program.push_back(statement(BPF_ALU | BPF_AND | BPF_K, mask));
  program.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, value, 0, 1));
  program.push_back(
      statement(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & 0xffff)));
}

// The call `nr` fails with `error`, whatever its arguments.
void add_rule(std::vector<sock_filter>& program, long nr, int error) {
  // A mask of 0 makes the AND yield 0, which always equals the value 0, so every argument matches.
  add_rule(program, nr, 0, 0, 0, error);
}

}  // namespace

// Rules are checked in the order added. linkat can carry two rules: with AT_SYMLINK_FOLLOW set it
// fails with ENOENT, and with the flag clear it fails with EPERM.
bool lack(unsigned lacks) {
  std::vector<sock_filter> program;
  // Calls of another architecture's table are let through untouched.
  program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, kArchOffset));
  // On x86_64 the jump skips the allow below. Any other architecture falls onto it.
  program.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0));
  program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  if (lacks & kNoUnnamedFiles) {
    // The flags are argument 1 of open and argument 2 of openat.
    add_rule(program, SYS_open, 1, __O_TMPFILE, __O_TMPFILE, EOPNOTSUPP);
    add_rule(program, SYS_openat, 2, __O_TMPFILE, __O_TMPFILE, EOPNOTSUPP);
  }
  if (lacks & kNoProcLinks) {
    // The flags of linkat are argument 4.
    add_rule(program, SYS_linkat, 4, AT_SYMLINK_FOLLOW, AT_SYMLINK_FOLLOW, ENOENT);
  }
  if (lacks & kNoHardLinks) {
    add_rule(program, SYS_link, EPERM);
    add_rule(program, SYS_linkat, 4, AT_SYMLINK_FOLLOW, 0, EPERM);
  }
  if (lacks & kNoNoReplaceRename) {
    add_rule(program, SYS_renameat2, 4, RENAME_NOREPLACE, RENAME_NOREPLACE, EINVAL);
  }
  if (lacks & kNoSpace) {
    // Standard input, output and error stay, so the child can still report.
    for (const long nr : {long{SYS_write}, long{SYS_writev}, long{SYS_pwrite64}}) {
      // The same compare-and-skip shape as a rule, but the test is fd > 2. For example, fd 1 is
      // not greater than 2, so the return is skipped and the call is allowed, while fd 3 falls
      // onto the return and gets ENOSPC.
      program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, kNrOffset));
      program.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 0, 3));
      program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, arg_offset(0)));
      program.push_back(jump(BPF_JMP | BPF_JGT | BPF_K, 2, 0, 1));
      program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSPC));
    }
  }
  program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  // The program length must fit the unsigned short length field.
  const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  // Without no_new_privs, an unprivileged process is refused the filter, so it has to be set
  // first. The && keeps the second prctl from running when the first fails.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

pid_t fork_lacking(unsigned lacks, const std::function<int()>& body) {
  // Only the child runs past this line. The parent gets the pid, or -1 when fork fails.
  const pid_t child = ::fork();
  if (child != 0) return child;
  // _exit leaves the parent's copied exit handlers and stdio buffers unrun in the child.
  if (!lack(lacks)) ::_exit(125);
  ::_exit(body());
}

StartLine::StartLine() {
  void* memory =
      ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  // The atomics are placed in a shared anonymous mapping, so children forked after construction
  // see the same counters as the parent.
  shared_ = new (memory) Shared{{0}, {false}};
}

StartLine::~StartLine() { ::munmap(shared_, sizeof(Shared)); }

bool StartLine::wait() const {
  // A child counts itself ready before spinning, which lets start() see it.
  shared_->ready.fetch_add(1);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (unsigned spins = 0; !shared_->go.load(); ++spins) {
    // The clock is read on spin 0 and then once every 4096 spins.
    if (spins % 4096 != 0) continue;
    if (std::chrono::steady_clock::now() > give_up) return false;
    // On a machine with fewer cores than spinners, the parent still gets its turn to start them.
    std::this_thread::yield();
  }
  return true;
}

bool StartLine::start(int children) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (shared_->ready.load() < children) {
    if (std::chrono::steady_clock::now() > give_up) break;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  // go is set even after a timeout, so children that did get ready are not left spinning until
  // their own timeout.
  shared_->go.store(true);
  return shared_->ready.load() >= children;
}

::testing::AssertionResult kill_amid_writes(unsigned lacks, std::chrono::microseconds delay,
                                            const std::function<bool(unsigned)>& write) {
  int ready[2];
  // Both ends of the pipe are kept from the child's exec, if it runs one.
  if (::pipe2(ready, O_CLOEXEC) != 0) return ::testing::AssertionFailure() << "no pipe";
  platform::OwnedFd ready_read(ready[0]);
  platform::OwnedFd ready_write(ready[1]);
  const pid_t child = fork_lacking(lacks, [&] {
    for (unsigned i = 0;; ++i) {
      if (!write(i)) return 1;
      if (i == 0) (void)!::write(ready_write.get(), "r", 1);
    }
  });
  if (child < 0) return ::testing::AssertionFailure() << "no child";
  // Only the child now holds a write end. If the child ends without writing, poll sees a hang-up
  // instead of waiting the full 10 s.
  ready_write.reset();
  pollfd wait_ready{ready_read.get(), POLLIN, 0};
  const bool started = ::poll(&wait_ready, 1, 10000) == 1;
  std::this_thread::sleep_for(delay);
  ::kill(child, SIGKILL);  // not reaped yet: still ours
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    // Retried on EINTR. Any other error leaves the child unreaped.
    if (errno != EINTR) return ::testing::AssertionFailure() << "the writer was lost";
  }
  if (!started) return ::testing::AssertionFailure() << "the writer did not start";
  // The child ends by itself only when a write returned false (exit 1) or the filter could not be
  // installed (exit 125).
  if (!WIFSIGNALED(status)) return ::testing::AssertionFailure() << "a write failed";
  return ::testing::AssertionSuccess();
}

std::vector<std::optional<std::string>> at_once(
    int count, unsigned lacks, const std::function<std::optional<std::string>(int)>& body) {
  // Handed back through shared memory, not a pipe: a child may lack the writes themselves.
  struct Slot {
    std::size_t size;
    char bytes[kAtOnceResultBytes];
  };
  const std::size_t length = sizeof(Slot) * static_cast<std::size_t>(count);
  void* memory = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  Slot* const slots = static_cast<Slot*>(memory);
  // The StartLine is built before any fork, so all children share its mapping.
  StartLine start;
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    children.push_back(fork_lacking(lacks, [&, i] {
      // Exit codes 10, 11 and 12 tell apart a start that never came, a body that gave nothing, and
      // a result that was too big. Each is nonzero, so the slot is reported as empty.
      if (!start.wait()) return 10;
      const std::optional<std::string> result = body(i);
      if (!result) return 11;
      if (result->size() > kAtOnceResultBytes) return 12;
      std::memcpy(slots[i].bytes, result->data(), result->size());
      slots[i].size = result->size();
      return 0;
    }));
  }
  (void)start.start(count);
  std::vector<std::optional<std::string>> results;
  for (int i = 0; i < count; ++i) {
    const pid_t child = children[static_cast<std::size_t>(i)];
    // A pid of -1 is not passed to waitpid, which would otherwise wait for any child.
    if (child > 0 && exit_code_of(child) == 0) {
      results.emplace_back(std::string(slots[i].bytes, slots[i].size));
    } else {
      results.emplace_back();
    }
  }
  ::munmap(memory, length);
  return results;
}

int exit_code_of(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child ended by a signal yields -1, not a code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace rk::test
