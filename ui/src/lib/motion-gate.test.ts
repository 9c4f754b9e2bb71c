// SPDX-License-Identifier: MIT
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { IDLE_AFTER_MS, SPIN_STEP_MS, motionState, watchMotion } from '@/lib/motion-gate';

describe('motionState', () => {
  it.each([
    [true, true, false, 'live'],
    [true, true, true, 'still'],
    [true, false, false, 'still'],
    [false, true, false, 'hidden'],
    [false, false, true, 'hidden'],
  ] as const)('visible %s, focused %s, idle %s: %s', (visible, focused, idle, state) => {
    expect(motionState(visible, focused, idle)).toBe(state);
  });
});

describe('watchMotion', () => {
  let focused: boolean;
  let visibility: DocumentVisibilityState;
  let stop: () => void;
  const motion = () => document.documentElement.dataset.motion;

  beforeEach(() => {
    vi.useFakeTimers();
    focused = true;
    visibility = 'visible';
    vi.spyOn(document, 'hasFocus').mockImplementation(() => focused);
    vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility);
    stop = watchMotion({ document, window, now: () => Date.now() });
  });
  afterEach(() => {
    stop();
    vi.useRealTimers();
  });

  it('runs while used, stops after the idle time and runs again at the next input', () => {
    expect(motion()).toBe('live');
    vi.advanceTimersByTime(IDLE_AFTER_MS - 1000);
    // Input moves the idle moment; a timer armed earlier must not stop the motion early.
    window.dispatchEvent(new Event('pointermove'));
    vi.advanceTimersByTime(IDLE_AFTER_MS - 1);
    expect(motion()).toBe('live');
    vi.advanceTimersByTime(1);
    expect(motion()).toBe('still');
    // Scrolling inside the page does not bubble; it still counts.
    document.body.dispatchEvent(new Event('scroll'));
    expect(motion()).toBe('live');
    vi.advanceTimersByTime(IDLE_AFTER_MS);
    expect(motion()).toBe('still');
  });

  it('stills when the window loses the focus and hides when the page is hidden', () => {
    focused = false;
    window.dispatchEvent(new Event('blur'));
    expect(motion()).toBe('still');
    // Input while unfocused (the pointer over an inactive window) does not start the motion.
    window.dispatchEvent(new Event('pointermove'));
    expect(motion()).toBe('still');

    visibility = 'hidden';
    document.dispatchEvent(new Event('visibilitychange'));
    expect(motion()).toBe('hidden');

    // Coming back counts as use, even after a long absence.
    vi.advanceTimersByTime(5 * IDLE_AFTER_MS);
    visibility = 'visible';
    focused = true;
    window.dispatchEvent(new Event('focus'));
    expect(motion()).toBe('live');
    vi.advanceTimersByTime(IDLE_AFTER_MS);
    expect(motion()).toBe('still');
  });

  it('leaves the document as it was when stopped', () => {
    stop();
    expect(motion()).toBeUndefined();
    window.dispatchEvent(new Event('pointermove'));
    vi.advanceTimersByTime(2 * IDLE_AFTER_MS);
    expect(motion()).toBeUndefined();
    stop = () => {};
  });
});

describe('spinners', () => {
  /** A stand-in for a CSS animation of the style sheet, on its own element. */
  function fakeAnimation(animationName: string, held = false) {
    const target = document.createElement('div');
    if (held) target.style.animationPlayState = 'paused';
    document.body.append(target);
    return {
      animationName,
      playState: 'running' as AnimationPlayState,
      currentTime: null as number | null,
      effect: { target },
      pause() {
        this.playState = 'paused';
      },
      play() {
        this.playState = 'running';
      },
    };
  }
  let animations: ReturnType<typeof fakeAnimation>[];
  let stop: () => void;
  const start = (animationName: string) =>
    window.dispatchEvent(Object.assign(new Event('animationstart'), { animationName }));

  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(document, 'hasFocus').mockReturnValue(true);
    animations = [];
    document.getAnimations = () => animations as unknown as Animation[];
    stop = watchMotion({ document, window, now: () => Date.now() });
  });
  afterEach(() => {
    stop();
    document.body.replaceChildren();
    vi.useRealTimers();
  });

  it('turn one step at a time, except where the style sheet holds them', () => {
    const turning = fakeAnimation('spin');
    const held = fakeAnimation('spin', true);
    const rainbow = fakeAnimation('rainbow');
    animations = [turning, held, rainbow];
    const timers = vi.getTimerCount();
    // Other animations start no stepping.
    start('rainbow');
    expect(vi.getTimerCount()).toBe(timers);

    start('spin');
    expect(turning.playState).toBe('paused');
    expect(held.playState).toBe('paused');
    const first = turning.currentTime ?? NaN;
    // On a step: a whole number of steps (the remainder of a float division can land on either
    // side of one).
    expect(first / SPIN_STEP_MS).toBeCloseTo(Math.round(first / SPIN_STEP_MS));
    vi.advanceTimersByTime(SPIN_STEP_MS);
    expect(turning.currentTime).toBeCloseTo(first + SPIN_STEP_MS);
    expect(held.currentTime).toBeNull();
    expect(rainbow).toMatchObject({ playState: 'running', currentTime: null });

    // A hidden page turns nothing; once no spinner is left the stepping ends.
    vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    document.dispatchEvent(new Event('visibilitychange'));
    const before = turning.currentTime;
    vi.advanceTimersByTime(3 * SPIN_STEP_MS);
    expect(turning.currentTime).toBe(before);
    animations = [rainbow];
    vi.advanceTimersByTime(SPIN_STEP_MS);
    expect(vi.getTimerCount()).toBe(timers);
  });

  it('turn by themselves again once the gate stops', () => {
    const turning = fakeAnimation('spin');
    animations = [turning];
    start('spin');
    stop();
    expect(turning.playState).toBe('running');
    expect(vi.getTimerCount()).toBe(0);
    stop = () => {};
  });
});
