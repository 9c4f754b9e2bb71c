// SPDX-License-Identifier: MIT
// Runs a script in the window's page (the window bench program under Xvfb, with a home of its
// own) and gives back the report it writes to the page's console as one line "rk-bench {...}".
import { startWindowBench } from './window-bench.mjs';

/** Rejects when the report carries `error`, the window ends first, or `boundMs` passes. */
export async function runInWindow(benchProgram, scriptText, boundMs = 30 * 60_000, env = {}) {
  const { child, stop } = startWindowBench(benchProgram, scriptText, env);
  try {
    return await new Promise((resolve, reject) => {
      let buffered = '';
      const timer = setTimeout(() => reject(new Error('no report from the window')), boundMs);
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
    stop();
  }
}
