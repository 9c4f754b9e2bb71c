// SPDX-License-Identifier: MIT
#include "shell/logging.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/fd.hpp"
#include "platform/file_io.hpp"
#include "platform/fs.hpp"

namespace rk::shell {
namespace {

// Writes the level in upper case for the '*' pattern flag; critical and off also print as "ERROR".
class UpperLevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override {
    std::string_view name;
    switch (msg.level) {
      case spdlog::level::trace:
        name = "TRACE";
        break;
      case spdlog::level::debug:
        name = "DEBUG";
        break;
      case spdlog::level::info:
        name = "INFO";
        break;
      case spdlog::level::warn:
        name = "WARN";
        break;
      default:
        name = "ERROR";
        break;
    }
    dest.append(name.data(), name.data() + name.size());
  }
  // spdlog copies formatters through clone; the flag holds no state, so a fresh instance is
  // enough.
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<UpperLevelFlag>();
  }
};

// A function-local static, so it exists on first use. It makes replacing the default logger and
// registering targets exclusive of each other.
std::mutex& targets_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

// Returns false when the file is missing, is not a regular file or is within the limit. With a
// limit of 40000, a 40001-byte file is removed and a 40000-byte file is kept. A failed removal
// also returns false.
bool prepare_log_file(const std::filesystem::path& file, std::uintmax_t max_size) {
  const auto meta = platform::metadata(file);
  if (!meta || !meta->is_regular || meta->size <= max_size) return false;
  return platform::remove_file(file).has_value();
}

std::unique_ptr<spdlog::formatter> make_log_formatter() {
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
  // Binds '*' to UpperLevelFlag; %n prints the logger's name, which is the target.
  formatter->add_flag<UpperLevelFlag>('*').set_pattern("[%Y-%m-%d][%H:%M:%S][%n][%*] %v");
  return formatter;
}

void setup_logging(const LogSettings& settings) {
  std::vector<spdlog::sink_ptr> sinks;
  // Added first, so records reach standard output before the file.
  if (settings.to_stdout) sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
  // A folder that cannot be made shows as the file that cannot be opened below.
  (void)platform::make_directories(settings.directory);
  const std::filesystem::path file = settings.directory / settings.file_name;
  // The result is ignored; a file that was not removed is appended to.
  prepare_log_file(file, settings.max_file_size);
  // The sink opens its file with plain fopen; mark it close-on-exec at once so that no program
  // started later (by this code or by a library) keeps the log open.
  spdlog::file_event_handlers handlers;
  handlers.after_open = [](const spdlog::filename_t&, std::FILE* stream) {
    if (stream) (void)platform::set_close_on_exec(::fileno(stream));
  };
  // When opening fails, the logger gets only the standard-output sink, or no sink at all if
  // to_stdout is false.
  try {
    sinks.push_back(
        std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string(), false, handlers));
  } catch (const spdlog::spdlog_ex& e) {
    std::fprintf(stderr, "cannot open the log file %s: %s\n", file.c_str(), e.what());
  }
  auto logger = std::make_shared<spdlog::logger>("reelkeeper", sinks.begin(), sinks.end());
  logger->set_formatter(make_log_formatter());
  logger->set_level(spdlog::level::info);
  // Flushes after every record at Info or above, so each kept record reaches the file at once.
  logger->flush_on(spdlog::level::info);
  std::lock_guard lock(targets_mutex());
  // Drops previously registered targets so that later log_target calls clone from the new default
  // logger.
  spdlog::drop_all();
  spdlog::set_default_logger(logger);
}

// Returns the registered logger of that name if there is one. Otherwise it clones the default
// logger's sinks, level and formatter under the target's name.
std::shared_ptr<spdlog::logger> log_target(const std::string& target) {
  std::lock_guard lock(targets_mutex());
  if (auto existing = spdlog::get(target)) return existing;
  auto logger = spdlog::default_logger()->clone(target);
  spdlog::register_logger(logger);
  return logger;
}

}  // namespace rk::shell
