// SPDX-License-Identifier: MIT
import type { FocusEvent, KeyboardEvent } from 'react';

// Elements whose Space went down while they had focus; only they may act on its release.
const spaceDown = new WeakSet<Element>();

// Keys are taken only when the element itself has focus, not something inside it.
function onKeyDown(event: KeyboardEvent<HTMLElement>) {
  if (event.target !== event.currentTarget) return;
  if (event.key === 'Enter') {
    event.preventDefault();
    event.currentTarget.click();
  } else if (event.key === ' ') {
    // No page scroll; the press happens on release, as with a button.
    event.preventDefault();
    spaceDown.add(event.currentTarget);
  }
}

function onKeyUp(event: KeyboardEvent<HTMLElement>) {
  if (event.target !== event.currentTarget || event.key !== ' ') return;
  if (!spaceDown.delete(event.currentTarget)) return;
  event.preventDefault();
  event.currentTarget.click();
}

function onBlur(event: FocusEvent<HTMLElement>) {
  spaceDown.delete(event.currentTarget);
}

/**
 * Makes a clickable element that cannot be a `<button>` (it holds headings, images or blocks)
 * a keyboard-operable button: a Tab stop that Enter and Space click, as they click a button.
 * Its click handler stays the one place that acts, whether on itself or on an ancestor.
 */
export const pressable = {
  role: 'button',
  tabIndex: 0,
  onKeyDown,
  onKeyUp,
  onBlur,
} as const;
