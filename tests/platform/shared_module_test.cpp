// SPDX-License-Identifier: MIT
#include "platform/shared_module.hpp"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace rk::platform {
namespace {

using ::testing::HasSubstr;

TEST(SharedModule, BindsALibraryAndLooksUpItsSymbols) {
  Dl_info info{};
  // dladdr reports the file of the already loaded library that provides getpid, so open binds a
  // library that is known to exist.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&::getpid), &info), 0);
  auto library = SharedModule::open(info.dli_fname);
  ASSERT_TRUE(library.has_value()) << library.error().text;
  auto found = library->symbol("getpid");
  ASSERT_TRUE(found.has_value()) << found.error().text;
  // The looked-up address must equal the linked function's own address.
  EXPECT_EQ(*found, reinterpret_cast<void*>(&::getpid));

  auto missing = library->symbol("rk_no_such_symbol");
  ASSERT_FALSE(missing.has_value());
  // The failure text names the symbol that was asked for.
  EXPECT_THAT(missing.error().text, HasSubstr("rk_no_such_symbol"));
}

}  // namespace
}  // namespace rk::platform
