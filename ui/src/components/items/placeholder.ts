// SPDX-License-Identifier: MIT
import type { SyntheticEvent } from 'react';
import { PLACEHOLDER_COVER } from '@/hooks/useCoverPaths';

export { PLACEHOLDER_COVER };

/**
 * Swaps a broken image for the placeholder and gives the source that failed. The check keeps a
 * broken placeholder from being assigned again, which would start another load and another error.
 */
export function fallBackToPlaceholder(event: SyntheticEvent<HTMLImageElement>): string | null {
  const image = event.currentTarget;
  const failed = image.getAttribute('src');
  if (failed === PLACEHOLDER_COVER) return null;
  image.src = PLACEHOLDER_COVER;
  return failed;
}
