// SPDX-License-Identifier: MIT
// Scans one folder the way "scan_directory" does and reports the time, the tree's size and the
// peak memory of this process. Used by bench/scan-benchmark.
//
//   scan_bench ROOT [--runs N] [--sequential]
//
// Prints one line per run, "seconds=S videos=V directories=D described=N" (N: the count of
// described videos that "get_scan_progress" reads, kept as the command keeps it), then
// "max_rss_kib=K". The scan's own diagnostic lines are discarded.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "library/directory_node.hpp"
#include "library/folder_manager.hpp"
#include "library/scan_root.hpp"

namespace {

std::uint64_t count_directories(const rk::DirectoryNode& node) {
  std::uint64_t count = 1;
  for (const rk::DirectoryNode& child : node.children) count += count_directories(child);
  return count;
}

// Sends standard output to the null device while it lives.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_ = -1;
};

int usage() {
  std::fprintf(stderr, "usage: scan_bench ROOT [--runs N] [--sequential]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::filesystem::path root = argv[1];
  int runs = 1;
  bool sequential = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (arg == "--sequential") {
      sequential = true;
    } else {
      return usage();
    }
  }
  if (runs < 1) return usage();

  rk::FolderManager manager;
  manager.parallel_scan = !sequential;
  const std::string id = manager.add_root(root);
  std::atomic<std::uint64_t> described{0};
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    rk::Result<rk::DirectoryNode> node;
    {
      QuietStdout quiet;
      described.store(0, std::memory_order_relaxed);
      node =
          rk::scan_root(manager, id, rk::counting_described(rk::default_scan_sources(), described));
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    if (!node) {
      std::fprintf(stderr, "scan failed: %s\n", node.error().text.c_str());
      return 1;
    }
    std::printf("seconds=%.4f videos=%llu directories=%llu described=%llu\n", seconds.count(),
                static_cast<unsigned long long>(node->video_count),
                static_cast<unsigned long long>(count_directories(*node)),
                static_cast<unsigned long long>(described.load(std::memory_order_relaxed)));
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("max_rss_kib=%ld\n", usage.ru_maxrss);
  return 0;
}
