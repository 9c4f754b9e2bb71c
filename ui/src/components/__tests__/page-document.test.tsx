// SPDX-License-Identifier: MIT
import { expect, it } from 'vitest';
import { render } from '@testing-library/react';
import App from '@/App';
import { deferred, installFakeBridge } from '@/test/fake-bridge';
import type { RootFolder } from '@/types';
import pageDocument from '../../../index.html?raw';

/** The markup without the white space between tags, which draws nothing. */
const markup = (html: string | undefined) => (html ?? '').replace(/>\s+</g, '><').trim();

it('the page document paints the loading view App draws first, and App takes its place', () => {
  const documentRoot = new DOMParser()
    .parseFromString(pageDocument, 'text/html')
    .getElementById('root');
  expect(documentRoot?.querySelector('.abrapp .loading .loading-spinner')).not.toBeNull();

  // The root folders never arrive, so App stays on its loading view.
  installFakeBridge().on('get_root_folders', () => deferred<RootFolder[]>().promise);
  const container = document.body.appendChild(document.createElement('div'));
  container.innerHTML = documentRoot?.innerHTML ?? '';
  render(<App />, { container });

  // The same view, once: no jump when the script takes over, and nothing left behind.
  expect(container.innerHTML).toBe(markup(documentRoot?.innerHTML));
  expect(container.querySelectorAll('.loading')).toHaveLength(1);
});
