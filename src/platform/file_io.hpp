// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/app_error.hpp"

namespace rk::platform {

// Reads a regular file whole, following links. Nothing else is read: a directory fails with the
// system's "Is a directory" text, a named pipe, device or socket with "not a regular file (KIND)",
// and a file longer than `max_bytes` with "file too large (more than M bytes)". The file is
// opened non-blocking and checked again once open, so a pipe or device put in its place between
// the check and the open cannot hold the caller.
Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes);

// Creates `path` as a new regular file holding `content`, for a name that belongs to this
// program: whatever is at that name (a file left by an earlier run that was killed, a link, a
// pipe) is removed first, never opened or followed; a directory there makes the creation fail.
Result<void> write_fresh_file(const std::filesystem::path& path, std::string_view content);

// Replaces `path` with a regular file holding `content` so that, whenever the process or the
// machine stops, `path` holds either its old content or the new one whole, never a part: the
// content goes to a temporary in the same folder, is flushed to the disk, and the temporary is
// renamed over `path`; then the folder is flushed so the rename lasts. A link at `path` is
// replaced, not followed. On failure `path` is unchanged.
//
// The temporary is one no other process can name: a file without a name where the file system
// has them (it gets one, `path`'s name + ".tmp-" + 16 random hexadecimal digits, only once it
// is whole and flushed), else a new file under such a name. Its writer holds a lock on it until
// the rename, so that two processes replacing one file never touch each other's temporary.
// Temporaries that killed writers left behind, which nobody holds, are removed on the next call.
Result<void> replace_file(const std::filesystem::path& path, std::string_view content);

// Removes one file (not a directory).
Result<void> remove_file(const std::filesystem::path& path);

// Creates a directory and the directories above it that are missing; one that exists already
// is left as it is.
Result<void> make_directories(const std::filesystem::path& path);

}  // namespace rk::platform
