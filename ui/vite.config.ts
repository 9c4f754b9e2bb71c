// SPDX-License-Identifier: MIT
import { fileURLToPath, URL } from 'node:url';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

// The emoji fonts of the framework's font stack serve emoji only. Left to themselves they also
// carry digits and spaces (for keycap sequences), and Chromium then draws every digit and space
// of the page from the emoji font: wide gaps, and grey digits on dark backgrounds. A face of the
// same name with a unicode-range shadows the installed font, so the names keep their place in the
// stack while digits, letters and ©/®/™ fall to the text fonts.
//
// A face names one family, and CSS has no variable a unicode-range could read: so the faces are
// written here, one per family from the one range, and the page imports them as
// "virtual:emoji-faces.css".
const EMOJI_RANGE = [
  'U+200D, U+203C, U+2049, U+20E3, U+2139, U+2194-2199, U+21A9-21AA, U+231A-231B, U+2328, U+23CF',
  'U+23E9-23F3, U+23F8-23FA, U+24C2, U+25AA-25AB, U+25B6, U+25C0, U+25FB-25FE, U+2600-27BF',
  'U+2934-2935, U+2B05-2B07, U+2B1B-2B1C, U+2B50, U+2B55, U+3030, U+303D, U+3297, U+3299, U+FE0F',
  'U+1F000-1FAFF, U+E0020-E007F',
].join(', ');

// Each family by its full name and its PostScript name, as `local()` finds either.
const EMOJI_FAMILIES = [
  ['Apple Color Emoji', 'AppleColorEmoji'],
  ['Segoe UI Emoji', 'SegoeUIEmoji'],
  ['Segoe UI Symbol', 'SegoeUISymbol'],
  ['Noto Color Emoji', 'NotoColorEmoji'],
];

const MODULE = 'virtual:emoji-faces.css';
const RESOLVED = `\0${MODULE}`;

function emojiFaces(): Plugin {
  const css = EMOJI_FAMILIES.map(
    ([name, postscript]) =>
      `@font-face {\n  font-family: '${name}';\n  src: local('${name}'), local('${postscript}');\n` +
      `  unicode-range: ${EMOJI_RANGE};\n}\n`,
  ).join('');
  return {
    name: 'emoji-faces',
    resolveId: (id) => (id === MODULE ? RESOLVED : undefined),
    load: (id) => (id === RESOLVED ? css : undefined),
  };
}

export default defineConfig({
  plugins: [react(), tailwindcss(), emojiFaces()],
  resolve: {
    alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) },
  },
  // The shell serves the bundle from its own scheme by absolute path, and browser mode from "/".
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // One script bundle: the page is served whole from the embedded asset table, so lazy chunks
    // would only add requests.
    chunkSizeWarningLimit: 1024,
    rolldownOptions: { output: { codeSplitting: false } },
  },
  test: {
    environment: 'jsdom',
    globals: true,
    setupFiles: ['./src/test/setup.ts'],
    include: ['src/**/*.test.{ts,tsx}'],
    css: false,
    restoreMocks: true,
    // Busy CI machines run the native build beside these tests.
    testTimeout: 20000,
  },
});
