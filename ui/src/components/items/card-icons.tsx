// SPDX-License-Identifier: MIT
// The play, preview and set-as-cover icons of a video card, as the same SVG markup that
// lucide-react draws for Play, Eye and Image at size 16 (lucide's shapes, ISC licence). A grid
// mounts three per card, hundreds at once after a scan, and the generic icon component spends
// more time per icon than the rest of the card: in the window's script engine, which runs such
// one-off code mostly interpreted, that was a third of the whole draw. A test keeps the markup
// equal to lucide's.
import type { ReactNode } from 'react';

function CardIcon({ name, children }: { name: string; children: ReactNode }) {
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      width="16"
      height="16"
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth="2"
      strokeLinecap="round"
      strokeLinejoin="round"
      className={`lucide lucide-${name}`}
      aria-hidden="true"
    >
      {children}
    </svg>
  );
}

export function PlayIcon() {
  return (
    <CardIcon name="play">
      <path d="M5 5a2 2 0 0 1 3.008-1.728l11.997 6.998a2 2 0 0 1 .003 3.458l-12 7A2 2 0 0 1 5 19z" />
    </CardIcon>
  );
}

export function EyeIcon() {
  return (
    <CardIcon name="eye">
      <path d="M2.062 12.348a1 1 0 0 1 0-.696 10.75 10.75 0 0 1 19.876 0 1 1 0 0 1 0 .696 10.75 10.75 0 0 1-19.876 0" />
      <circle cx="12" cy="12" r="3" />
    </CardIcon>
  );
}

export function ImageIcon() {
  return (
    <CardIcon name="image">
      <rect width="18" height="18" x="3" y="3" rx="2" ry="2" />
      <circle cx="9" cy="9" r="2" />
      <path d="m21 15-3.086-3.086a2 2 0 0 0-2.828 0L6 21" />
    </CardIcon>
  );
}
