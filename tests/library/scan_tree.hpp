// SPDX-License-Identifier: MIT
// Trees and lookups shared by the scanner tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "library/directory_node.hpp"
#include "library/folder_manager.hpp"
#include "library/parallel_scanner.hpp"
#include "library/scan_context.hpp"
#include "library/sequential_scanner.hpp"
#include "support/fixtures.hpp"

namespace rk::test {

// A stand-in ffprobe on PATH that reports an empty document at once, for trees where the probe
// result does not matter. With `with_ls` false nothing but the stand-in is on PATH.
class StubProbe {
 public:
  explicit StubProbe(bool with_ls = true)
      : script_(write_stub_program(bin_.path(), "ffprobe", "echo '{}'")),
        path_("PATH", with_ls ? stub_path(bin_.path()) : bin_.path().string()) {}

 private:
  TempDir bin_;
  std::filesystem::path script_;
  ScopedEnv path_;
};

// The two scanners, for tests that run the same tree through both.
struct Scanner {
  const char* name;
  bool parallel;
};
inline constexpr Scanner kScanners[] = {{"parallel", true}, {"sequential", false}};

// The tree of `root` from the scanner, with its default limits. A parallel scan that fails
// fails the test and gives an empty node.
inline DirectoryNode scan_with(const Scanner& scanner, const std::filesystem::path& root,
                               const ScanSources& sources = default_scan_sources()) {
  if (scanner.parallel) {
    auto node = scan_directory_parallel(FolderManager{}, root, 0, -1, sources);
    EXPECT_TRUE(node.has_value()) << node.error().text;
    return node ? std::move(*node) : DirectoryNode{};
  }
  return scan_directory_sequential(root, 0, -1, sources);
}

// Sources that list as the file system does, except that `dir` is enumerated as `steps` say,
// afresh on each open; the last step repeats without end.
inline ScanSources scripted_listing(const std::filesystem::path& dir,
                                    std::vector<platform::RawDirStep> steps) {
  ScanSources sources = default_scan_sources();
  sources.open_directory = [dir, steps](const std::filesystem::path& opened) {
    if (opened != dir) return platform::DirEnumerator::open(opened);
    return Result<platform::DirEnumerator>(
        platform::DirEnumerator::from_source([steps, next = std::size_t{0}]() mutable {
          const platform::RawDirStep& step = steps.at(std::min(next, steps.size() - 1));
          ++next;
          return step;
        }));
  };
  return sources;
}

inline const DirectoryNode* find_child(const DirectoryNode& node, const std::string& name) {
  for (const DirectoryNode& child : node.children) {
    if (child.name == name) return &child;
  }
  return nullptr;
}

inline std::vector<std::string> child_names(const DirectoryNode& node) {
  std::vector<std::string> names;
  for (const DirectoryNode& child : node.children) names.push_back(child.name);
  std::ranges::sort(names);
  return names;
}

inline std::vector<std::string> video_names(const DirectoryNode& node) {
  std::vector<std::string> names;
  for (const VideoInfo& video : node.videos) names.push_back(video.name);
  return names;
}

// The names of `dir` in the order the file system enumerates them, kept to `keep`.
template <class Keep>
std::vector<std::string> enumeration_order(const std::filesystem::path& dir, Keep keep) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (keep(entry)) names.push_back(entry.path().filename().string());
  }
  return names;
}

// The library most scanner tests read:
//   a.mp4 b.MKV .hidden.mp4 broken.mp4 (not a real clip) .mp4 notes.txt
//   sub1/c.mp4  sub1/deep/d.avi  sub2/  .dotdir/e.webm
//   link_dir -> sub1   link_file.mp4 -> a.mp4
inline void make_library(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  copy_clip(ClipKind::VideoAudio, root / "a.mp4");
  copy_clip(ClipKind::VideoOnly, root / "b.MKV");
  copy_clip(ClipKind::VideoAudio, root / ".hidden.mp4");
  write_file(root / "broken.mp4", "not a video");
  write_file(root / ".mp4", "no extension by the path rules");
  write_file(root / "notes.txt", "text");
  copy_clip(ClipKind::VideoAudio, root / "sub1" / "c.mp4");
  copy_clip(ClipKind::VideoAudio, root / "sub1" / "deep" / "d.avi");
  fs::create_directories(root / "sub2");
  copy_clip(ClipKind::VideoOnly, root / ".dotdir" / "e.webm");
  fs::create_directory_symlink(root / "sub1", root / "link_dir");
  fs::create_symlink(root / "a.mp4", root / "link_file.mp4");
}

// A chain root/d/d/.../d of `levels` directories below root.
inline void make_chain(const std::filesystem::path& root, int levels) {
  std::filesystem::path dir = root;
  for (int i = 0; i < levels; ++i) dir /= "d";
  std::filesystem::create_directories(dir);
}

// The depth of the deepest node (the root has depth 0).
inline int tree_depth(const DirectoryNode& node) {
  int deepest = 0;
  for (const DirectoryNode& child : node.children)
    deepest = std::max(deepest, 1 + tree_depth(child));
  return deepest;
}

// Walks a chain tree: the node at `level`.
inline const DirectoryNode* chain_node(const DirectoryNode& root, int level) {
  const DirectoryNode* node = &root;
  for (int i = 0; i < level && node != nullptr; ++i) {
    node = node->children.size() == 1 ? &node->children.front() : nullptr;
  }
  return node;
}

// The files of make_library's folders that the scanners count as videos.
inline bool is_video_file(const std::filesystem::directory_entry& entry) {
  if (!entry.is_regular_file() || entry.is_symlink()) return false;
  const std::string name = entry.path().filename().string();
  return name != ".mp4" && name.find('.') != std::string::npos &&
         name.substr(name.rfind('.')) != ".txt";
}

}  // namespace rk::test
