// SPDX-License-Identifier: MIT
// The real window with the application's own page, whose document gains one small script in
// front of the page's own: it watches the page and, once the page has left its loading view for
// the layout, logs what the layout shows (smoke.sh checks the lines). A root folder is registered
// before the window opens, so the reply to the page's first command carries a name that only the
// native side knew, and the page can only show that name by having received the reply. A script
// file given as well takes the built-in watcher's place (big_folder.sh gives one that scrolls).
//   smoke_probe ROOT_FOLDER [SCRIPT_FILE]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatch.hpp"
#include "probe_window.hpp"
#include "shell/assets.hpp"

namespace {

constexpr const char* kRootName = "影片库";

constexpr std::string_view kWatcher = R"(<script>
(() => {
  const log = (text) => console.log('probe ' + text);
  let loadingSeen = false;
  const look = () => {
    if (document.querySelector('.loading')) loadingSeen = true;
    if (!document.querySelector('.app-container')) return false;
    const texts = (selector) => [...document.querySelectorAll(selector)].map((e) => e.textContent);
    const folders = texts('.folder-list .folder-name');
    const toasts = texts('.error-toast');
    log('loading view first: ' + loadingSeen);
    log('root folders drawn: ' + folders.join(', '));
    log('error toasts: ' + (toasts.length ? toasts.join(', ') : 'none'));
    // After the frame that shows the layout: a screenshot then shows what the lines say.
    requestAnimationFrame(() => requestAnimationFrame(() => log('layout painted')));
    return true;
  };
  const watcher = new MutationObserver(() => look() && watcher.disconnect());
  watcher.observe(document, { childList: true, subtree: true });
})();
</script>)";

[[noreturn]] void give_up(const std::string& why) {
  std::fprintf(stderr, "probe: %s\n", why.c_str());
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) give_up("usage: smoke_probe ROOT_FOLDER [SCRIPT_FILE]");
  const std::string root = argv[1];
  std::string watcher(kWatcher);
  if (argc == 3) {
    std::ifstream in(argv[2]);
    if (!in) give_up(std::string("cannot read ") + argv[2]);
    watcher = "<script>\n" + std::string(std::istreambuf_iterator<char>(in), {}) + "\n</script>";
  }

  const rk::shell::AssetTable page(rk::shell::web_asset_files());
  const auto document = page.get("/index.html");
  if (!document) give_up("the page has no document");
  std::string html(document->begin(), document->end());
  const auto head = html.find("<head>");
  if (head == std::string::npos) give_up("the page's document has no <head>");
  html.insert(head + std::string_view("<head>").size(), watcher);

  static const std::vector<std::uint8_t> stored = rk::test::brotli_compress(html);
  static std::vector<rk::shell::EmbeddedFile> files(page.entries().begin(), page.entries().end());
  for (rk::shell::EmbeddedFile& file : files) {
    if (std::string_view(file.key) == "/index.html")
      file = {file.key, stored.data(), stored.size()};
  }
  rk::test::run_probe_window(files, [&root](rk::AppState& state) {
    const rk::Json args = {{"path", root}, {"name", kRootName}};
    rk::dispatch_command(state, "add_root_folder_deterministic", args, [](rk::CommandReply reply) {
      if (!reply.ok) give_up("the root folder was not registered: " + reply.body);
    });
  });
}
