// SPDX-License-Identifier: MIT
import {
  useCallback,
  useLayoutEffect,
  useMemo,
  useReducer,
  useRef,
  useState,
  type CSSProperties,
} from 'react';
import {
  defaultRangeExtractor,
  useVirtualizer,
  type Range,
  type Virtualizer,
} from '@tanstack/react-virtual';
import type { ViewMode } from './view-mode';

/**
 * Which of a container's items are drawn: those in the rows near the pane's scrolled view, with
 * padding in place of the rows above and below them, so that the container keeps the height of
 * all its rows and the scroll bar the length of the whole folder.
 */
export interface GridWindow {
  /** Takes the container element (as its `ref`). */
  attach: (element: HTMLDivElement | null) => void;
  /** The first item drawn, always the first of a row. */
  first: number;
  /** One past the last item drawn. */
  last: number;
  /** The container's padding; `data-first-row` names the first row drawn. */
  containerProps: { style?: CSSProperties; 'data-first-row'?: number };
}

interface Geometry {
  columns: number;
  rowGap: number;
  /** Where the container starts in the pane's scrolled content. */
  offset: number;
  /** A drawn row's height, which rows not yet drawn are assumed to have. */
  rowHeight: number | null;
  /** The mode and columns that row was drawn with. */
  rowHeightOf: string;
}

// What a row is taken to be before one has been drawn (a grid card; a list row).
const FIRST_GUESS: Record<ViewMode, number> = { grid: 300, list: 56 };
// Rows drawn beyond the view on either side: a card that Tab reaches is then always drawn, and a
// frame drawn while scrolling shows cards rather than a gap.
const OVERSCAN: Record<ViewMode, number> = { grid: 2, list: 8 };
// A focused card stays drawn while the view moves up to this many rows away from it, so that Tab
// goes on from where it is; further away it is let go, and focus with it.
const KEEP_FOCUSED_WITHIN = 40;

function readGeometry(container: HTMLElement, pane: HTMLElement, viewMode: ViewMode) {
  const style = getComputedStyle(container);
  // The tracks the browser made of the grid's auto-fill columns, each given in pixels.
  const tracks = style.gridTemplateColumns.split(/\s+/).filter((t) => t.endsWith('px')).length;
  const offset =
    container.getBoundingClientRect().top -
    pane.getBoundingClientRect().top -
    pane.clientTop +
    pane.scrollTop;
  return {
    columns: viewMode === 'list' ? 1 : Math.max(1, tracks),
    rowGap: parseFloat(style.rowGap) || 0,
    offset,
  };
}

const near = (a: number | null, b: number | null) =>
  a === b || (a !== null && b !== null && Math.abs(a - b) < 0.5);

// A row's height is its first item's, which the grid stretches to the row. An item with no
// height is not laid out and tells nothing: the row keeps what it was assumed to be.
function measureRow(
  element: Element,
  entry: ResizeObserverEntry | undefined,
  instance: Virtualizer<HTMLElement, Element>,
): number {
  const height = entry?.borderBoxSize?.[0]?.blockSize ?? element.getBoundingClientRect().height;
  return height > 0 ? height : instance.options.estimateSize(instance.indexFromElement(element));
}

/** The first row that the container draws, as its last drawing recorded it. */
const firstRowOf = (container: HTMLElement) => Number(container.dataset.firstRow ?? 0);

/**
 * Windows the `count` items of a `folder-container` in rows inside the scrolling `pane`. Without
 * a pane (`undefined`) every item is drawn; while the pane is not there yet (`null`) none is.
 */
export function useGridWindow(
  count: number,
  viewMode: ViewMode,
  pane: HTMLElement | null | undefined,
): GridWindow {
  const [container, setContainer] = useState<HTMLDivElement | null>(null);
  const [geometry, setGeometry] = useState<Geometry>({
    columns: 1,
    rowGap: 0,
    offset: 0,
    rowHeight: null,
    rowHeightOf: '',
  });
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const windowed = pane !== undefined;
  const columns = viewMode === 'list' ? 1 : geometry.columns;
  const rows = Math.ceil(count / columns);
  const focusedRow = useRef<number | null>(null);

  const rangeExtractor = useCallback((range: Range) => {
    const drawn = defaultRangeExtractor(range);
    const focused = focusedRow.current;
    if (focused === null || focused >= range.count || drawn.length === 0) return drawn;
    const from = Math.min(drawn[0], focused);
    const to = Math.max(drawn[drawn.length - 1], focused);
    if (to - from + 1 > drawn.length + KEEP_FOCUSED_WITHIN) return drawn;
    return Array.from({ length: to - from + 1 }, (_, i) => from + i);
  }, []);

  const guess = geometry.rowHeight ?? FIRST_GUESS[viewMode];
  // Not memoised by a compiler: the page is built without one.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer<HTMLElement, Element>({
    count: windowed ? rows : 0,
    getScrollElement: () => pane ?? null,
    estimateSize: () => guess,
    measureElement: measureRow,
    gap: geometry.rowGap,
    scrollMargin: geometry.offset,
    overscan: OVERSCAN[viewMode],
    rangeExtractor,
    enabled: windowed && pane !== null,
  });

  // Rows measured with other columns, another mode or another guess are measured again as they
  // are drawn.
  const { measure } = virtualizer;
  useLayoutEffect(() => {
    measure();
  }, [measure, columns, viewMode, geometry.rowGap, guess]);

  // After every drawing: where the container stands and its columns, and each drawn row handed
  // to the virtualizer, which measures it now and whenever its size changes. Every drawing, for
  // each can draw other rows or other items; the state changes only when a figure did.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useLayoutEffect(() => {
    if (!container || !pane) return;
    const next = readGeometry(container, pane, viewMode);
    const key = `${viewMode}:${next.columns}`;
    let { rowHeight } = geometry;
    if (next.columns === columns && container.children.length > 0) {
      const firstRow = firstRowOf(container);
      for (let at = 0; at < container.children.length; at += columns) {
        const item = container.children[at];
        item.setAttribute('data-index', String(firstRow + at / columns));
        virtualizer.measureElement(item);
      }
      if (rowHeight === null || geometry.rowHeightOf !== key) {
        const height = container.children[0].getBoundingClientRect().height;
        if (height > 0) rowHeight = height;
      }
    }
    if (
      next.columns !== geometry.columns ||
      !near(next.rowGap, geometry.rowGap) ||
      !near(next.offset, geometry.offset) ||
      !near(rowHeight, geometry.rowHeight)
    ) {
      setGeometry({ ...next, rowHeight, rowHeightOf: rowHeight === null ? '' : key });
    }
  });

  // The pane, the container and what stands above it: a change of size of any of them moves the
  // rows or changes the columns. What stands above changes with the directory, so the observed
  // set is brought up to date after every drawing.
  const observer = useMemo(
    () => (typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(() => redraw())),
    [],
  );
  const observed = useRef<Element[]>([]);
  useLayoutEffect(() => {
    if (!observer) return;
    const wanted: Element[] = [];
    if (pane && container) {
      wanted.push(pane, container);
      for (let e = container.previousElementSibling; e; e = e.previousElementSibling) {
        wanted.push(e);
      }
    }
    const same =
      wanted.length === observed.current.length &&
      wanted.every((e, i) => observed.current[i] === e);
    if (same) return;
    observer.disconnect();
    for (const e of wanted) observer.observe(e);
    observed.current = wanted;
  });
  useLayoutEffect(() => () => observer?.disconnect(), [observer]);

  // The row of the focused card, which the range keeps drawn.
  useLayoutEffect(() => {
    if (!container) return;
    const onFocusIn = (event: FocusEvent) => {
      const at = [...container.children].findIndex((item) => item.contains(event.target as Node));
      focusedRow.current = at < 0 ? null : firstRowOf(container) + Math.floor(at / columns);
    };
    const onFocusOut = (event: FocusEvent) => {
      if (!container.contains(event.relatedTarget as Node | null)) focusedRow.current = null;
    };
    container.addEventListener('focusin', onFocusIn);
    container.addEventListener('focusout', onFocusOut);
    return () => {
      container.removeEventListener('focusin', onFocusIn);
      container.removeEventListener('focusout', onFocusOut);
    };
  }, [container, columns]);

  if (!windowed) return { attach: setContainer, first: 0, last: count, containerProps: {} };
  const drawnRows = virtualizer.getVirtualItems();
  const total = virtualizer.getTotalSize();
  if (drawnRows.length === 0) {
    return {
      attach: setContainer,
      first: 0,
      last: 0,
      containerProps: { style: { paddingBottom: total } },
    };
  }
  const top = drawnRows[0];
  const bottom = drawnRows[drawnRows.length - 1];
  const margin = virtualizer.options.scrollMargin;
  return {
    attach: setContainer,
    first: top.index * columns,
    last: Math.min(count, (bottom.index + 1) * columns),
    containerProps: {
      style: {
        paddingTop: top.start - margin,
        paddingBottom: Math.max(0, total - (bottom.end - margin)),
      },
      'data-first-row': top.index,
    },
  };
}
