// SPDX-License-Identifier: MIT
// A full garbage collection in the window's web process, asked for through the engine's own
// inspector server, as the Chromium benchmarks ask theirs through the DevTools protocol: memory
// read after it is what the page keeps, not what the collector has yet to take. The window bench
// program serves the inspector when WEBKIT_INSPECTOR_HTTP_SERVER gives it an address
// (inspectorEnv); the window itself never does.
import { createRequire } from 'node:module';
import { freePort } from '../e2e/support/harness.mjs';

// Node 20 has no WebSocket client of its own; Playwright carries one.
const { ws: WebSocket } = createRequire(import.meta.url)('playwright-core/lib/utilsBundle');

/** The environment that makes the window bench program serve its inspector, and its address. */
export async function inspectorEnv() {
  const address = `127.0.0.1:${await freePort()}`;
  return { address, env: { WEBKIT_INSPECTOR_HTTP_SERVER: address } };
}

/**
 * Collects all garbage of the page's script engine; resolves once the engine reports a full
 * collection, rejects after `boundMs`.
 */
export async function collectGarbage(address, boundMs = 30_000) {
  const list = await (await fetch(`http://${address}/`)).text();
  const socketPath = /\/socket\/\d+\/\d+\/WebPage/.exec(list)?.[0];
  if (!socketPath) throw new Error('the window offers no page to inspect');
  const socket = new WebSocket(`ws://${address}${socketPath}`);
  try {
    return await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('no collection reported')), boundMs);
      socket.on('error', reject);
      socket.on('message', (data) => {
        const message = JSON.parse(String(data));
        if (message.method === 'Target.targetCreated') {
          const targetId = message.params.targetInfo.targetId;
          ['Heap.enable', 'Heap.gc'].forEach((method, id) =>
            socket.send(
              JSON.stringify({
                id,
                method: 'Target.sendMessageToTarget',
                params: { targetId, message: JSON.stringify({ id, method }) },
              }),
            ),
          );
        } else if (message.method === 'Target.dispatchMessageFromTarget') {
          const inner = JSON.parse(message.params.message);
          if (inner.method === 'Heap.garbageCollected' && inner.params.collection.type === 'full') {
            clearTimeout(timer);
            resolve();
          }
        }
      });
    });
  } finally {
    socket.close();
  }
}
