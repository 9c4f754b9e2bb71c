// SPDX-License-Identifier: MIT
#include "platform/gpu.hpp"

#include <gtest/gtest.h>

#include "support/fixtures.hpp"

namespace {

using rk::platform::has_gpu_render_node;

TEST(GpuRenderNode, OnlyARenderNodeCounts) {
  rk::test::TempDir dir;
  EXPECT_FALSE(has_gpu_render_node(dir / "missing"));
  EXPECT_FALSE(has_gpu_render_node(dir.path()));
  // A display controller alone (card0, as simpledrm or a virtual display gives) renders nothing.
  rk::test::write_file(dir / "card0", "");
  EXPECT_FALSE(has_gpu_render_node(dir.path()));
  rk::test::write_file(dir / "renderD128", "");
  EXPECT_TRUE(has_gpu_render_node(dir.path()));
}

}  // namespace
