// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>

namespace rk::platform {

// True when the machine offers a GPU render node (/dev/dri/renderD*) that this process may open
// for reading and writing. Without one, OpenGL and EGL fall back to a software rasteriser, which
// draws every frame on the CPU.
bool has_gpu_render_node(const std::filesystem::path& dri_dir = "/dev/dri");

}  // namespace rk::platform
