// SPDX-License-Identifier: MIT
import { useEffect, type RefObject } from 'react';

const FOCUSABLE = [
  'button:not([disabled])',
  'input:not([disabled])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  'a[href]',
  '[tabindex]:not([tabindex="-1"])',
].join(',');

function focusables(box: HTMLElement) {
  return [...box.querySelectorAll<HTMLElement>(FOCUSABLE)];
}

/**
 * Keeps the keyboard inside an open dialog: focus moves in when it opens (to `initial`, else to
 * its first control), Tab and Shift+Tab go round its own controls instead of into the page
 * behind the overlay, and focus goes back to where it was when the dialog closes. The dialog
 * element needs tabIndex -1: it takes focus when the focused control vanishes (the last
 * "previous" step removes its own button), so focus never drops to the page.
 */
export function useDialogFocus(
  dialog: RefObject<HTMLElement | null>,
  isOpen: boolean,
  initial?: RefObject<HTMLElement | null>,
) {
  useEffect(() => {
    if (!isOpen) return;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const box = dialog.current;
    if (box) (initial?.current ?? focusables(box)[0] ?? box).focus();

    const onKeyDown = (event: KeyboardEvent) => {
      const current = dialog.current;
      if (event.key !== 'Tab' || !current) return;
      const items = focusables(current);
      const first = items[0] ?? current;
      const last = items[items.length - 1] ?? current;
      const active = document.activeElement;
      if (!current.contains(active) || active === current) {
        event.preventDefault();
        (event.shiftKey ? last : first).focus();
      } else if (event.shiftKey && active === first) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && active === last) {
        event.preventDefault();
        first.focus();
      }
    };
    document.addEventListener('keydown', onKeyDown);
    return () => {
      document.removeEventListener('keydown', onKeyDown);
      if (opener?.isConnected) opener.focus();
    };
  }, [dialog, isOpen, initial]);

  // After every drawing: a control that was removed while focused leaves focus on the body.
  useEffect(() => {
    if (!isOpen) return;
    const active = document.activeElement;
    if (active === null || active === document.body) dialog.current?.focus();
  });
}
