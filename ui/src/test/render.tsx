// SPDX-License-Identifier: MIT
// One render helper for screens: the page has no context providers, so it adds a user-event
// session and leaves room for providers should any appear.
import type { ReactElement } from 'react';
import { render, type RenderOptions } from '@testing-library/react';
import userEvent from '@testing-library/user-event';

export function renderWithUser(ui: ReactElement, options?: RenderOptions) {
  return { user: userEvent.setup(), ...render(ui, options) };
}

export { renderHook, act, waitFor, screen } from '@testing-library/react';
