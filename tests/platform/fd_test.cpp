// SPDX-License-Identifier: MIT
#include "platform/fd.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

namespace rk::platform {
namespace {

// F_GETFD fails with -1 on a descriptor that is not open, so this checks whether it is open
// without changing it.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int open_null() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

// Moving leaves the source empty. An empty owner closes nothing when destroyed, and assigning over
// an owner closes what it held.
TEST(OwnedFd, ClosesExactlyOnceWhateverHandsItOn) {
  int raw = -1;
  {
    OwnedFd first(open_null());
    raw = first.get();
    ASSERT_TRUE(is_open(raw));
    OwnedFd second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), raw);
    {
      const OwnedFd gone(std::move(first));  // owns nothing, so closes nothing
    }
    EXPECT_TRUE(is_open(raw));

    // Assigning over an owner closes what it held and takes the other's descriptor.
    OwnedFd third(open_null());
    const int replaced = third.get();
    third = std::move(second);
    EXPECT_FALSE(is_open(replaced));
    EXPECT_EQ(third.get(), raw);
    EXPECT_TRUE(is_open(raw));
  }
  // The last owner of raw went out of scope here, so its destructor closed the descriptor.
  EXPECT_FALSE(is_open(raw));
}

TEST(OwnedFd, ReleaseHandsOnAndCloseReportsItsOutcome) {
  OwnedFd owner(open_null());
  const int raw = owner.release();
  EXPECT_FALSE(owner.valid());
  EXPECT_TRUE(is_open(raw));
  OwnedFd again(raw);
  // close() returns 0 on success and leaves the owner empty, so a second call finds nothing and
  // gives -1.
  EXPECT_EQ(again.close(), 0);
  EXPECT_FALSE(again.valid());
  EXPECT_FALSE(is_open(raw));
  EXPECT_EQ(again.close(), -1);  // nothing left to close
}

TEST(CloseOnExec, IsSetOnADescriptorOpenedWithoutIt) {
  // This is opened without O_CLOEXEC so that the flag starts clear and the set can be observed.
  OwnedFd plain(::open("/dev/null", O_RDONLY));
  ASSERT_TRUE(plain.valid());
  ASSERT_EQ(::fcntl(plain.get(), F_GETFD) & FD_CLOEXEC, 0);
  ASSERT_TRUE(set_close_on_exec(plain.get()));
  EXPECT_NE(::fcntl(plain.get(), F_GETFD) & FD_CLOEXEC, 0);

  // The descriptor is released and closed by hand, so the next call gets a descriptor number that
  // is no longer open and fails with error 9.
  const int closed = plain.release();
  ::close(closed);
  EXPECT_EQ(set_close_on_exec(closed).error().text, "Bad file descriptor (os error 9)");
}

}  // namespace
}  // namespace rk::platform
