// SPDX-License-Identifier: MIT
// Runs a script in the window's page (the window bench program under Xvfb, with a home of its
// own) and gives back the report it writes to the page's console as one line "rk-bench {...}".
import { spawn } from 'node:child_process';
import { rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { makeTempDir } from '../e2e/support/harness.mjs';

/** Rejects when the report carries `error`, the window ends first, or `boundMs` passes. */
export async function runInWindow(benchProgram, scriptText, boundMs = 30 * 60_000) {
  const home = makeTempDir('rk-bench-window-');
  const script = path.join(home, 'bench.js');
  writeFileSync(script, scriptText);
  const env = {
    ...process.env,
    HOME: home,
    XDG_CACHE_HOME: path.join(home, 'cache'),
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_STATE_HOME: path.join(home, 'state'),
    XDG_CONFIG_HOME: path.join(home, 'config'),
  };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  delete env.WAYLAND_DISPLAY;
  const child = spawn(
    'xvfb-run',
    ['-a', '-s', '-screen 0 1400x900x24', benchProgram, '--script', script],
    { env, stdio: ['ignore', 'ignore', 'pipe'], detached: true },
  );
  try {
    return await new Promise((resolve, reject) => {
      let buffered = '';
      const timer = setTimeout(() => reject(new Error('no report from the window')), boundMs);
      child.stderr.setEncoding('utf8');
      child.stderr.on('data', (chunk) => {
        buffered += chunk;
        const match = /rk-bench (\{.*\})/.exec(buffered);
        if (!match) return;
        clearTimeout(timer);
        const report = JSON.parse(match[1]);
        if (report.error) reject(new Error(`the window's script failed: ${report.error}`));
        else resolve(report);
      });
      child.on('exit', (code) => {
        clearTimeout(timer);
        reject(new Error(`the window ended (${code}) before its report`));
      });
    });
  } finally {
    // The whole group: xvfb-run, the display server, the window and its web processes.
    try {
      process.kill(-child.pid, 'SIGTERM');
    } catch {
      // Already gone.
    }
    rmSync(home, { recursive: true, force: true });
  }
}
