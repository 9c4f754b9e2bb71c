// SPDX-License-Identifier: MIT
// Runs a script in the window's page (the window bench program under Xvfb, with a home of its
// own) and gives back the report it writes to the page's console as one line "rk-bench {...}".
import { startWindowBench } from './window-bench.mjs';

/**
 * `onLine(line, pid)` sees every line of the page's console as it comes, with the process id of
 * xvfb-run (the root of the display server, the window and its web processes); `env` is added
 * to the environment. Rejects when the report carries `error`, the window ends first, or
 * `boundMs` passes.
 */
export async function runWindow(
  benchProgram,
  scriptText,
  { onLine, env = {}, boundMs = 30 * 60_000 } = {},
) {
  const { child, stop } = startWindowBench(benchProgram, scriptText, env);
  try {
    return await new Promise((resolve, reject) => {
      let partial = '';
      const timer = setTimeout(() => reject(new Error('no report from the window')), boundMs);
      child.stderr.on('data', (chunk) => {
        const lines = (partial + chunk).split('\n');
        partial = lines.pop();
        for (const line of lines) {
          onLine?.(line, child.pid);
          const match = /rk-bench (\{.*\})/.exec(line);
          if (!match) continue;
          clearTimeout(timer);
          const report = JSON.parse(match[1]);
          if (report.error) reject(new Error(`the window's script failed: ${report.error}`));
          else resolve(report);
        }
      });
      child.on('exit', (code) => {
        clearTimeout(timer);
        reject(new Error(`the window ended (${code}) before its report`));
      });
    });
  } finally {
    stop();
  }
}
