// SPDX-License-Identifier: MIT
#include "media/path_terms.hpp"

#include <gtest/gtest.h>

namespace {

using std::nullopt;
using Opt = std::optional<std::string>;

// Each case gives a path and the expected file_name, extension and stem, with nullopt where the
// function returns no value. The split is at the last dot of the last component, so
// "/videos/archive.tar.gz" gives the extension "gz" and the stem "archive.tar".
TEST(PathTerms, FileNameExtensionAndStem) {
  struct Case {
    std::string path;
    Opt name, ext, stem;
  };
  // A dot that starts the name does not begin an extension, so ".hidden" has none, while a
  // trailing dot gives an empty extension rather than nullopt. Trailing separators and a final "."
  // fall back to the component before them, and "..", a root or an empty path gives no name at
  // all.
  const Case cases[] = {
      {"/videos/clip.mp4", "clip.mp4", "mp4", "clip"},
      {"clip.MkV", "clip.MkV", "MkV", "clip"},
      {"/videos/archive.tar.gz", "archive.tar.gz", "gz", "archive.tar"},
      {"/videos/clip", "clip", nullopt, "clip"},
      {"/videos/.hidden", ".hidden", nullopt, ".hidden"},
      {"/videos/.hidden.mp4", ".hidden.mp4", "mp4", ".hidden"},
      {"/videos/clip.", "clip.", "", "clip"},
      {"/videos/..clip", "..clip", "clip", "."},
      {"/videos/sub/", "sub", nullopt, "sub"},
      {"/videos/sub/.", "sub", nullopt, "sub"},
      {"/videos//sub//", "sub", nullopt, "sub"},
      {"./clip.mp4", "clip.mp4", "mp4", "clip"},
      {"/videos/..", nullopt, nullopt, nullopt},
      {"/videos/../clip.mp4", "clip.mp4", "mp4", "clip"},
      {"/", nullopt, nullopt, nullopt},
      {"//", nullopt, nullopt, nullopt},
      {"/.", nullopt, nullopt, nullopt},
      {".", nullopt, nullopt, nullopt},
      {"./", nullopt, nullopt, nullopt},
      {"..", nullopt, nullopt, nullopt},
      {"", nullopt, nullopt, nullopt},
      {"/videos/\xE4\xB8\xAD\xE6\x96\x87.mp4", "\xE4\xB8\xAD\xE6\x96\x87.mp4", "mp4",
       "\xE4\xB8\xAD\xE6\x96\x87"},
      {"/videos/bad\xFF.mp4", "bad\xFF.mp4", "mp4", "bad\xFF"},  // raw bytes, unchecked
  };
  for (const auto& c : cases) {
    const std::filesystem::path p = c.path;
    EXPECT_EQ(rk::file_name(p), c.name) << c.path;
    EXPECT_EQ(rk::extension(p), c.ext) << c.path;
    EXPECT_EQ(rk::stem(p), c.stem) << c.path;
  }
}

}  // namespace
