// SPDX-License-Identifier: MIT
// Decides when the page's endless animations may run. The rainbow buttons and the twinkling grid
// never end by themselves, and every frame of them is painted anew, so they run only while
// someone is likely to watch: the page is shown, its window has the focus and the user did
// something a short while ago. A spinner tells that work is going on, so it stops only while the
// page cannot be seen at all. The state is kept on the document element as
// data-motion = "live" | "still" | "hidden", where the style sheet pauses the animations; a paused
// animation keeps the frame it stopped at, so nothing jumps.
//
// A running CSS animation makes the browser draw a frame at every display refresh, and without a
// GPU each one costs the processor, whatever the timing function, while the page waits for a
// scan that needs it. So the gate turns the spinners itself: it holds their "spin" animation and
// moves it one step at a time, three frames a second instead of sixty. The look of any one
// frame is the style sheet's; where the sheet pauses a spinner (hidden, under a dialog) it stays.

export type MotionState = 'live' | 'still' | 'hidden';

/** The spinners' animation in the style sheet, and how long the gate holds each of its steps. */
export const SPIN_ANIMATION = 'spin';
export const SPIN_STEP_MS = 1000 / 3;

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

  // The spinners: a step timer runs from the start of a "spin" animation until none is left.
  let stepTimer: ReturnType<typeof setInterval> | undefined;
  const spinners = () =>
    (doc.getAnimations?.() ?? []).filter(
      (animation) => (animation as CSSAnimation).animationName === SPIN_ANIMATION,
    );
  const step = () => {
    const turning = spinners();
    if (turning.length === 0) {
      win.clearInterval(stepTimer);
      stepTimer = undefined;
      return;
    }
    const at = Math.floor(now() / SPIN_STEP_MS) * SPIN_STEP_MS;
    for (const animation of turning) {
      if (animation.playState !== 'paused') animation.pause();
      const target = (animation.effect as KeyframeEffect | null)?.target;
      const held = target && win.getComputedStyle(target).animationPlayState === 'paused';
      if (!held && root.dataset.motion !== 'hidden') animation.currentTime = at;
    }
  };
  const onAnimationStart = (event: AnimationEvent) => {
    if (event.animationName !== SPIN_ANIMATION) return;
    step();
    stepTimer ??= win.setInterval(step, SPIN_STEP_MS);
  };

  const options = { capture: true, passive: true } as const;
  for (const type of INPUT_EVENTS) win.addEventListener(type, onInput, options);
  win.addEventListener('focus', onReturn);
  win.addEventListener('blur', apply);
  doc.addEventListener('visibilitychange', onReturn);
  win.addEventListener('animationstart', onAnimationStart, options);
  apply();
  arm();

  return () => {
    for (const type of INPUT_EVENTS) win.removeEventListener(type, onInput, options);
    win.removeEventListener('focus', onReturn);
    win.removeEventListener('blur', apply);
    doc.removeEventListener('visibilitychange', onReturn);
    win.removeEventListener('animationstart', onAnimationStart, options);
    if (timer !== undefined) win.clearTimeout(timer);
    if (stepTimer !== undefined) win.clearInterval(stepTimer);
    // The spinners turn by themselves again.
    for (const animation of spinners()) animation.play();
    delete root.dataset.motion;
  };
}
