// SPDX-License-Identifier: MIT
#pragma once
// The real window with a page of a test's own in place of the application's page, or with the
// application's page altered. The page's console goes to standard error, where the test's script
// reads what the page saw.
#include <brotli/encode.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "commands/app_state.hpp"
#include "shell/context.hpp"
#include "shell/gtk/window.hpp"
#include "shell/logging.hpp"
#include "shell/startup.hpp"
#include "shown_web_view.hpp"

namespace rk::test {

inline std::vector<std::uint8_t> brotli_compress(const std::string& text) {
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<std::uint8_t> out(size);
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

// Runs the window on the assets `files` until it is closed and ends the process with the
// window's exit code, like the application does (without waiting for a command still running).
// `prepare`, when given, gets the application state before the window opens.
[[noreturn]] inline void run_probe_window(std::span<const shell::EmbeddedFile> files,
                                          const std::function<void(AppState&)>& prepare = {}) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  shell::AppContext context = shell::build_context();
  context.assets = shell::AssetTable(files);
  shell::setup_logging({shell::log_directory(context.config.identity.identifier), "reelkeeper.log",
                        shell::kMaxLogFileSize, true});
  auto state = create_app_state();
  if (prepare) prepare(*state);
  // Without a display the window says so itself, below.
  (void)on_each_shown_web_view(write_page_console_to_stderr);
  auto result = shell::gtk::run_window(*state, context);
  if (!result) std::fprintf(stderr, "probe: %s\n", result.error().c_str());
  spdlog::shutdown();
  std::fflush(nullptr);
  std::_Exit(result ? *result : 101);
}

// The same with a probe page of the test's own as the only asset.
[[noreturn]] inline void run_probe_window(const std::string& page) {
  static const std::vector<std::uint8_t> stored = brotli_compress(page);
  static const shell::EmbeddedFile files[] = {{"/index.html", stored.data(), stored.size()}};
  run_probe_window(files);
}

}  // namespace rk::test
