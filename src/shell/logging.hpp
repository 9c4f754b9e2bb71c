// SPDX-License-Identifier: MIT
#pragma once

#include <spdlog/formatter.h>
#include <spdlog/logger.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace rk::shell {

inline constexpr std::uintmax_t kMaxLogFileSize = 40000;

struct LogSettings {
  std::filesystem::path directory;  // created when missing
  std::string file_name;            // "reelkeeper.log"
  std::uintmax_t max_file_size = kMaxLogFileSize;
  bool to_stdout = true;
};

// The keep-one rule at start: an existing file larger than `max_size` is deleted so that a new
// one begins; a smaller one is appended to. Returns whether the file was deleted.
bool prepare_log_file(const std::filesystem::path& file, std::uintmax_t max_size);

// Records as "[YYYY-MM-DD][hh:mm:ss][target][LEVEL] message", times in UTC.
std::unique_ptr<spdlog::formatter> make_log_formatter();

// Installs the shell's logging facility as the default logger: level Info, standard output and
// then the log file. When the file cannot be opened the records still go to standard output and
// the reason is written to standard error; logging never stops the application.
void setup_logging(const LogSettings& settings);

// A logger for one target that writes to the facility's outputs.
std::shared_ptr<spdlog::logger> log_target(const std::string& target);

}  // namespace rk::shell
