// SPDX-License-Identifier: MIT
import { fileURLToPath, URL } from 'node:url';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  plugins: [react(), tailwindcss()],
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
