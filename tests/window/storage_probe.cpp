// SPDX-License-Identifier: MIT
// The real window with a probe page instead of the application's: the page counts its starts in
// local storage, calls one command through the bridge and logs both to the console (which the
// web view writes to standard error). Run twice by storage.sh to see the count survive.
#include <brotli/encode.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands/app_state.hpp"
#include "shell/context.hpp"
#include "shell/gtk/window.hpp"
#include "shell/logging.hpp"
#include "shell/startup.hpp"

namespace {

constexpr const char* kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>probe</title></head><body><p id="out"></p><script>
const visits = Number(localStorage.getItem('probe-visits') || '0') + 1;
localStorage.setItem('probe-visits', String(visits));
console.log('probe visits ' + visits);
window.webkit.messageHandlers.reelkeeper
  .postMessage(JSON.stringify({ command: 'get_root_folders', args: {} }))
  .then((reply) => console.log('probe reply ' + typeof reply + ' ' + reply))
  .then(() => window.webkit.messageHandlers.reelkeeper.postMessage(
      JSON.stringify({ command: 'plugin:window|set_title', args: { value: 'x' } })))
  .catch((err) => console.log('probe rejected ' + err.message));
document.getElementById('out').textContent = 'visits ' + visits;
</script></body></html>
)";

std::vector<std::uint8_t> compress(const std::string& text) {
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<std::uint8_t> out(size);
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  static const std::vector<std::uint8_t> page = compress(kPage);
  static const rk::shell::EmbeddedFile files[] = {{"/index.html", page.data(), page.size()}};
  rk::shell::AppContext context = rk::shell::build_context();
  context.assets = rk::shell::AssetTable(files);
  rk::shell::setup_logging({rk::shell::log_directory(context.config.identity.identifier),
                            "reelkeeper.log", rk::shell::kMaxLogFileSize, true});
  auto state = rk::create_app_state();
  auto result = rk::shell::gtk::run_window(*state, context, {.page_console_to_stderr = true});
  spdlog::shutdown();
  std::fflush(nullptr);
  std::_Exit(result ? *result : 101);
}
