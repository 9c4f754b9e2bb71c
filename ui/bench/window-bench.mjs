// SPDX-License-Identifier: MIT
// Starts the window bench program under an Xvfb of its own with a page script of the caller's
// and fresh HOME and XDG folders; the page's console comes on the child's standard error.
import { spawn } from 'node:child_process';
import { rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { makeTempDir } from '../e2e/support/harness.mjs';

// Windows still open when the benchmark ends, by a failure too: they would run on unseen.
const open = new Set();
process.on('exit', () => {
  for (const stop of open) stop();
});

/** `env` adds to or replaces variables of the environment. Resolves nothing: returns at once. */
export function startWindowBench(benchProgram, scriptText, env = {}) {
  const home = makeTempDir('rk-bench-window-');
  const script = path.join(home, 'bench.js');
  writeFileSync(script, scriptText);
  const childEnv = {
    ...process.env,
    HOME: home,
    XDG_CACHE_HOME: path.join(home, 'cache'),
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_STATE_HOME: path.join(home, 'state'),
    XDG_CONFIG_HOME: path.join(home, 'config'),
    ...env,
  };
  delete childEnv.DBUS_SESSION_BUS_ADDRESS;
  delete childEnv.WAYLAND_DISPLAY;
  const child = spawn(
    'xvfb-run',
    ['-a', '-s', '-screen 0 1400x900x24', benchProgram, '--script', script],
    { env: childEnv, stdio: ['ignore', 'ignore', 'pipe'], detached: true },
  );
  child.stderr.setEncoding('utf8');
  /** Ends the whole group (xvfb-run, the display server, the window and its web processes). */
  const stop = () => {
    open.delete(stop);
    try {
      process.kill(-child.pid, 'SIGTERM');
    } catch {
      // Already gone.
    }
    rmSync(home, { recursive: true, force: true });
  };
  open.add(stop);
  return { child, stop };
}
