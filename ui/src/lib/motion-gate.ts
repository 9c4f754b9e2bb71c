// SPDX-License-Identifier: MIT
// Decides when the page's endless animations may run. The rainbow buttons and the twinkling grid
// never end by themselves, and every frame of them is painted anew, so they run only while
// someone is likely to watch: the page is shown, its window has the focus and the user did
// something a short while ago. A spinner tells that work is going on, so it stops only while the
// page cannot be seen at all. The state is kept on the document element as
// data-motion = "live" | "still" | "hidden", where the style sheet pauses the animations; a paused
// animation keeps the frame it stopped at, so nothing jumps.

export type MotionState = 'live' | 'still' | 'hidden';

/** After this long without input the endless decorations pause, until the next input. */
export const IDLE_AFTER_MS = 10_000;

// What counts as the user doing something. Scrolling does not bubble, hence the capture phase.
const INPUT_EVENTS = ['pointermove', 'pointerdown', 'keydown', 'wheel', 'touchstart', 'scroll'];

export function motionState(visible: boolean, focused: boolean, idle: boolean): MotionState {
  if (!visible) return 'hidden';
  return focused && !idle ? 'live' : 'still';
}

export interface MotionGateEnvironment {
  document: Document;
  window: Window;
  now: () => number;
}

/**
 * Keeps data-motion on the document element up to date until the returned function is called.
 * The page counts as just used when the gate starts.
 */
export function watchMotion(
  env: MotionGateEnvironment = {
    document,
    window,
    now: () => performance.now(),
  },
): () => void {
  const { document: doc, window: win, now } = env;
  const root = doc.documentElement;
  let lastInput = now();
  let timer: ReturnType<typeof setTimeout> | undefined;

  const idle = () => now() - lastInput >= IDLE_AFTER_MS;
  const apply = () => {
    const state = motionState(doc.visibilityState !== 'hidden', doc.hasFocus(), idle());
    if (root.dataset.motion !== state) root.dataset.motion = state;
  };
  // One timer at a time, armed for the moment the page would become idle; input meanwhile only
  // moves that moment, and the timer re-arms itself for the rest.
  const arm = () => {
    if (timer !== undefined) return;
    timer = win.setTimeout(
      () => {
        timer = undefined;
        if (idle()) apply();
        else arm();
      },
      Math.max(0, lastInput + IDLE_AFTER_MS - now()),
    );
  };
  const onInput = () => {
    lastInput = now();
    if (root.dataset.motion !== 'live') apply();
    arm();
  };
  // Coming back to the window or the tab is input too.
  const onReturn = () => {
    if (doc.visibilityState !== 'hidden' && doc.hasFocus()) lastInput = now();
    apply();
    arm();
  };

  const options = { capture: true, passive: true } as const;
  for (const type of INPUT_EVENTS) win.addEventListener(type, onInput, options);
  win.addEventListener('focus', onReturn);
  win.addEventListener('blur', apply);
  doc.addEventListener('visibilitychange', onReturn);
  apply();
  arm();

  return () => {
    for (const type of INPUT_EVENTS) win.removeEventListener(type, onInput, options);
    win.removeEventListener('focus', onReturn);
    win.removeEventListener('blur', apply);
    doc.removeEventListener('visibilitychange', onReturn);
    if (timer !== undefined) win.clearTimeout(timer);
    delete root.dataset.motion;
  };
}
