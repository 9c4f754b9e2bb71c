// SPDX-License-Identifier: MIT
#include "library/volume_key.hpp"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

#include "platform/file_io.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "platform/uuid.hpp"

namespace rk {

namespace {

constexpr std::string_view kUnknownSerial = "UNKNOWN";

bool is_serial_piece(std::string_view piece) {
  for (char c : piece) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '-') return false;
  }
  return !piece.empty();
}

// Far above any identity this program writes (36 characters); a bigger file is no identity.
constexpr std::uint64_t kMaxIdentityBytes = 64 * 1024;

// A file that is missing, or that this program can tell holds no identity (no regular file, too
// big), counts as none. Any other failure says nothing about what the file holds: another user's
// file that this one may not read, or a failing disk, may hold a good identity.
bool holds_no_identity(const AppError& failure) {
  if (failure.kind == AppError::Kind::Message) return true;
  return failure.os_error == ENOENT || failure.os_error == ENOTDIR || failure.os_error == EISDIR;
}

Result<std::optional<std::string>> identity_of(const std::filesystem::path& file) {
  // Only a regular file is read, so a pipe or device in its place cannot hold the caller, who
  // holds the folder lock.
  const auto content = platform::read_regular_file(file, kMaxIdentityBytes);
  if (!content) {
    if (holds_no_identity(content.error())) return std::nullopt;
    return std::unexpected(content.error());
  }
  if (!platform::is_valid_utf8(*content)) return std::nullopt;
  const std::string_view identity = platform::trim_white_space(*content);
  if (identity.empty()) return std::nullopt;
  return std::string(identity);
}

void report(const char* what_failed, const AppError& failure) {
  std::fprintf(stderr, "%s%s\n", what_failed, failure.text.c_str());
  std::fflush(stderr);
}

constexpr const char* kReadFailed = "读取卷ID文件失败: ";
constexpr const char* kWriteFailed = "写入卷ID文件失败: ";

}  // namespace

char drive_letter_of(std::string_view path_text) {
  if (path_text.size() >= 2 && path_text[1] == ':') {
    const char c = path_text[0];
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return c;
  }
  return 'C';
}

std::string serial_from_vol_output(std::string_view output) {
  const std::string text = platform::to_utf8_lossy(output);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (end < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (platform::to_lower(line).find("serial") != std::string::npos) {
      const std::vector<std::string_view> pieces = platform::split_white_space(line);
      for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) {
        if (is_serial_piece(*piece)) return std::string(*piece);
      }
    }
    if (end == text.size()) break;
    start = end + 1;
  }
  return std::string(kUnknownSerial);
}

namespace {

// Folders whose leftovers have gone in this run. Past this many, the record starts again: a
// folder then costs one more listing, and the record stays small whatever a page asks for.
constexpr std::size_t kTidiedFoldersKept = 4096;

std::mutex g_tidied_mutex;
std::unordered_set<std::string> g_tidied;

Result<std::string> derive_volume_key(const std::filesystem::path& folder) {
  const std::filesystem::path identity_file = folder / kVolumeIdFileName;
  const auto found = identity_of(identity_file);
  if (found && *found) return "custom:" + **found;

  const std::filesystem::path probe = folder / kWriteProbeFileName;
  if (found && platform::write_fresh_file(probe, "probe")) {
    (void)platform::remove_file(probe);  // a probe left behind does no harm
    // Published only where no identity is yet, and never truncated in place: two processes
    // asking at once (the window and browser mode) agree on the first one's identity, and a
    // crash must not leave an empty identity file, which the next start would take for none and
    // so give the volume a new key. A file there that holds no identity is replaced.
    bool read_failed = false;
    const auto looked_at = [&](const std::filesystem::path& file) {
      auto identity = identity_of(file);
      read_failed = !identity;
      return identity;
    };
    const auto written = platform::settle_file(identity_file, platform::new_uuid_v4(), looked_at);
    if (written) return "custom:" + *written;
    report(read_failed ? kReadFailed : kWriteFailed, written.error());
  } else if (!found) {
    report(kReadFailed, found.error());
  }

  const char letter = drive_letter_of(platform::path_text_lossy(folder));
  const std::string drive{letter, ':'};
  auto run = platform::run_captured("cmd", {"/C", "vol", drive});
  if (!run) {
    // A run that was killed or lost tells no more than one that failed: the key stays usable.
    if (run.error().kind != platform::RunFailure::NotStarted) {
      return "win:" + drive + std::string(kUnknownSerial);
    }
    return std::unexpected(run.error().error);
  }
  const std::string serial =
      run->exit_code == 0 ? serial_from_vol_output(run->out) : std::string(kUnknownSerial);
  return "win:" + drive + serial;
}

}  // namespace

Result<std::string> volume_key(const std::filesystem::path& folder) {
  // The callers hold the folder lock, and nothing here touches the registry: a failure that
  // escapes as an exception (out of memory) is this call's error, not a half-changed registry.
  try {
    return derive_volume_key(folder);
  } catch (...) {
    return std::unexpected(current_exception_error());
  }
}

void remove_volume_leftovers(const std::filesystem::path& folder, std::string_view key) {
  if (!key.starts_with("custom:")) return;
  try {
    {
      const std::lock_guard<std::mutex> lock(g_tidied_mutex);
      if (g_tidied.size() >= kTidiedFoldersKept) g_tidied.clear();
      if (!g_tidied.insert(folder.native()).second) return;
    }
    // A run killed between its writes leaves the probe behind, and one of an earlier version its
    // temporary file under a fixed name. The probe's write replaces it anyway; they go here so
    // that they do not stay in the user's folder for good.
    for (const char* name : {kWriteProbeFileName, kVolumeIdTempFileName}) {
      const std::filesystem::path path = folder / name;
      const auto meta = platform::symlink_metadata(path);
      if (meta && meta->is_regular) (void)platform::remove_file(path);
    }
    // A writer killed before its rename left its temporary; it goes now rather than at a next
    // write, which a folder that has its identity never makes.
    platform::remove_abandoned_temporaries(folder / kVolumeIdFileName);
  } catch (...) {
    // Out of memory: the leftovers wait for another run.
  }
}

}  // namespace rk
