// SPDX-License-Identifier: MIT
import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterEach, vi } from 'vitest';
import { setTransport } from '@/lib/bridge';
import { resetPaneSize } from './layout';

afterEach(() => {
  cleanup();
  setTransport(undefined);
  localStorage.clear();
  vi.unstubAllGlobals();
  resetPaneSize();
});
