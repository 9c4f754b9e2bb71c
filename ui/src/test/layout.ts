// SPDX-License-Identifier: MIT
// jsdom lays nothing out: every element has no size, and a pane of no height draws no card. The
// page's scrolling pane is given a size, tall enough by default that a test's few cards are all
// drawn; a test of the windowing sets a smaller one.
const DEFAULT_PANE = { width: 1000, height: 10_000 };
let pane = { ...DEFAULT_PANE };

export function setPaneSize(width: number, height: number) {
  pane = { width, height };
}

export function resetPaneSize() {
  pane = { ...DEFAULT_PANE };
}

const isPane = (element: HTMLElement) => element.classList.contains('content-body');
Object.defineProperty(HTMLElement.prototype, 'clientHeight', {
  configurable: true,
  get(this: HTMLElement) {
    return isPane(this) ? pane.height : 0;
  },
});
Object.defineProperty(HTMLElement.prototype, 'clientWidth', {
  configurable: true,
  get(this: HTMLElement) {
    return isPane(this) ? pane.width : 0;
  },
});
