// SPDX-License-Identifier: MIT
#pragma once

#include <dirent.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/app_error.hpp"

namespace rk::platform {

// What the enumeration itself says about an entry, without following links.
enum class EntryKind { Directory, Symlink, Regular, Other };

struct DirEntry {
  std::string name;  // the entry's name as the file system stores it (raw bytes)
  EntryKind kind = EntryKind::Other;
};

// One raw step of an enumeration: an entry, the end, an entry that could not be read, or a
// failed read of the directory stream.
struct RawDirStep {
  enum class Kind { Entry, End, EntryError, StreamError };
  Kind kind = Kind::End;
  DirEntry entry;
  int errnum = 0;
};

// Enumerates one directory with opendir/readdir. Entries are classified from readdir's d_type;
// only an entry whose type the file system leaves unknown costs an lstat. "." and ".." are
// never yielded. The directory stays open until the enumerator is destroyed or reaches its end.
class DirEnumerator {
 public:
  static Result<DirEnumerator> open(const std::filesystem::path& dir);

  // An enumeration fed by `source` instead of the file system, for a listing source handed to
  // a scan in place of the real one (a test that needs a listing to fail in a given way).
  static DirEnumerator from_source(std::function<RawDirStep()> source);

  DirEnumerator(DirEnumerator&&) noexcept;
  DirEnumerator& operator=(DirEnumerator&&) noexcept;
  ~DirEnumerator();

  // The next entry, an error for an entry the system could not read, or nullopt at the end.
  // A failed read of the directory stream is reported once and then ends the enumeration: the
  // stream offset does not move past a failing read, so retrying could report the same error
  // without end. An entry whose unknown type cannot be determined is reported as an error and
  // the enumeration goes on with the next entry.
  std::optional<Result<DirEntry>> next();

  // Releases the directory handle early.
  void close();

 private:
  struct DirCloser {
    void operator()(DIR* dir) const;
  };

  DirEnumerator() = default;
  RawDirStep read_raw();

  std::unique_ptr<DIR, DirCloser> dir_;
  std::function<RawDirStep()> source_;
  bool ended_ = false;
};

}  // namespace rk::platform
