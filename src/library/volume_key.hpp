// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/app_error.hpp"

namespace rk {

inline constexpr const char* kVolumeIdFileName = ".reelkeeper.volume-id";
inline constexpr const char* kWriteProbeFileName = ".rk.__probe__";
// Where earlier versions wrote the identity file before renaming it over the real one; a run
// killed meanwhile left it behind.
inline constexpr const char* kVolumeIdTempFileName = ".reelkeeper.volume-id.tmp";

// "custom:" + the identity kept in the folder's identity file (written there when the folder is
// writable and has none), else "win:" + drive letter + ":" + the serial that `cmd /C vol` prints.
// Fails only when `cmd` cannot be started (or, as any call may, when memory runs out).
// An identity file that is there but cannot be read (another user's, a failing disk) is never
// replaced: the key is then the serial one, and standard error gets one line.
Result<std::string> volume_key(const std::filesystem::path& folder);

// Removes what killed runs left in `folder` (the write probe, the temporaries of the identity
// file) once `key`, its volume_key, has shown the folder to keep its identity. It lists the
// folder, so it is done once per folder in a run, and without the registry's lock held.
void remove_volume_leftovers(const std::filesystem::path& folder, std::string_view key);

// The upper-case drive letter of a leading "X:" in the path text, else 'C'.
char drive_letter_of(std::string_view path_text);

// The serial from the output of `vol`: in the first line containing "serial" (any case) that has
// one, the last white-space-separated piece made only of hexadecimal digits and "-"; else
// "UNKNOWN".
std::string serial_from_vol_output(std::string_view output);

}  // namespace rk
