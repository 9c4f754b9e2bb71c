// SPDX-License-Identifier: MIT
// The real window with a probe page instead of the application's: the page counts its starts in
// local storage, calls one command through the bridge and logs both to the console (which the
// web view writes to standard error). Run twice by storage.sh to see the count survive.
#include "probe_window.hpp"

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

}  // namespace

int main() { rk::test::run_probe_window(kPage); }
