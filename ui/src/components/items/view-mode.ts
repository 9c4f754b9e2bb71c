// SPDX-License-Identifier: MIT
export type ViewMode = 'grid' | 'list';
