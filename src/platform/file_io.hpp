// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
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
// A write that fails (a full disk) removes the file it created.
Result<void> write_fresh_file(const std::filesystem::path& path, std::string_view content);

// Removes the temporaries of `path` that killed writers of settle_file left behind and that
// nobody holds any more.
void remove_abandoned_temporaries(const std::filesystem::path& path);

// The content of a file that a caller takes as valid, or none. A failure says that what the file
// holds cannot be told (it cannot be read): that file may be a good one, so it is never replaced.
using AcceptedContent =
    std::function<Result<std::optional<std::string>>(const std::filesystem::path&)>;

// Makes `path` hold a content that `accepted` takes, and returns that content, for a file that
// several processes may set up at once (an identity the first of them chooses):
// - nothing at `path`: `fresh` is written to a temporary, flushed, and given the name in a way
//   that never replaces a file (a link; where the file system has none, a rename that refuses to
//   replace; where it has neither, an empty file created exclusively to hold the name, then the
//   whole file renamed over it). When another process got there first, its content is returned;
// - a file there that `accepted` does not take: `fresh` is written to a temporary and flushed,
//   and then, under an exclusive lock on the folder and after a second look, renamed over it, so
//   that only the first of several processes replaces it. A lock that another process holds for
//   longer than folder_lock_wait() fails the call with EWOULDBLOCK, unless a last look then
//   finds a content that `accepted` takes, which is returned.
// A failure of `accepted` ends the call with that failure, and nothing is replaced. On failure,
// no temporary is left. A crash leaves nothing, the old file or the new one whole, or, on a file
// system with neither links nor a rename that refuses to replace, an empty file.
//
// Where the file system has unnamed files, a temporary is one no other process can name until it
// is whole and flushed; a replacement then gets `path`'s name + ".tmp-" + 16 random hexadecimal
// digits before its rename. Elsewhere (FUSE, exFAT, NTFS disks), or where the unnamed file cannot
// be linked (no /proc), it is a new file created under such a name, which other processes can see
// while it is written. Either way its writer holds a lock on it until the rename, so that two
// processes writing one file never touch each other's temporary, and temporaries that killed
// writers left behind, which nobody holds, are removed on the next call.
Result<std::string> settle_file(const std::filesystem::path& path, std::string_view fresh,
                                const AcceptedContent& accepted);

// How long settle_file waits for another process's lock on the folder.
inline constexpr std::chrono::milliseconds kDefaultFolderLockWait{5'000};
// kDefaultFolderLockWait. Defined alone in its own file (folder_lock_wait.cpp), so that a program
// may link its own definition in place of this one.
std::chrono::milliseconds folder_lock_wait();

// Removes one file (not a directory).
Result<void> remove_file(const std::filesystem::path& path);

// Creates a directory and the directories above it that are missing; one that exists already
// is left as it is.
Result<void> make_directories(const std::filesystem::path& path);

}  // namespace rk::platform
