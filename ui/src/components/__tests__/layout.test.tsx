// SPDX-License-Identifier: MIT
import { act, fireEvent } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { DotBackground } from '@/components/layout/DotBackground';
import { GridPatternBackground } from '@/components/layout/GridPatternBackground';
import { root } from '@/test/fixtures';
import { renderWithUser, screen } from '@/test/render';
import { renderSidebar } from '@/test/screens';

describe('Sidebar', () => {
  it('shows an empty root list, the add button and the empty history', async () => {
    const { props, user } = renderSidebar();
    expect(document.querySelector('.folder-list')).toBeEmptyDOMElement();
    expect(screen.getByText('暂无历史记录')).toBeInTheDocument();
    expect(screen.getByText('添加文件夹后会自动保存')).toHaveClass('history-hint');
    expect(document.querySelector('.history-controls')).toBeNull();
    await user.click(screen.getByText('添加文件夹'));
    expect(props.onShowAddFolderModal).toHaveBeenCalled();
  });

  it('marks the selected root and removes one without selecting it', async () => {
    const roots = [root('a', '/m/a', 'Alpha'), root('b', '/m/b', 'Beta')];
    const { props, user } = renderSidebar({ rootFolders: roots, selectedFolder: 'b' });
    expect(document.querySelector('.folder-item.active')).toHaveTextContent('Beta');
    await user.click(screen.getAllByTitle('删除文件夹')[0]);
    expect(props.onRemoveFolder).toHaveBeenCalledWith('a');
    expect(props.onSelectFolder).not.toHaveBeenCalled();
    await user.click(screen.getByText('Alpha'));
    expect(props.onSelectFolder).toHaveBeenCalledWith('a');
  });

  it('lists recent folders by their last segment and reports the pointer over them', async () => {
    const entries = [
      { path: 'D:/Media/Films', addedAt: 1 },
      { path: 'D:\\Media\\Films', addedAt: 2 },
    ];
    const { props, user } = renderSidebar({ folderHistory: entries });
    const items = document.querySelectorAll('.history-item');
    expect([...items].map((item) => item.textContent)).toEqual(['Films', 'Films']);
    expect(items[0]).toHaveAttribute('title', '点击选择: D:/Media/Films');

    await user.hover(items[1]);
    expect(props.onShowInfoMessage).toHaveBeenCalledWith('D:\\Media\\Films');
    await user.unhover(items[1]);
    expect(props.onHideInfoMessage).toHaveBeenCalled();
    await user.click(items[0]);
    expect(props.onSelectFromHistory).toHaveBeenCalledWith(entries[0]);
    await user.click(screen.getByTitle('清理无效路径'));
    await user.click(screen.getByTitle('清除所有历史记录'));
    expect(props.onCleanupInvalidHistory).toHaveBeenCalled();
    expect(props.onClearAllHistory).toHaveBeenCalled();
  });
});

describe('backgrounds', () => {
  function sizeAll(width: number, height: number) {
    vi.spyOn(Element.prototype, 'getBoundingClientRect').mockReturnValue({
      width,
      height,
      x: 0,
      y: 0,
      top: 0,
      left: 0,
      right: width,
      bottom: height,
      toJSON: () => ({}),
    });
  }

  it('covers the window with one dot per 20 px cell and measures again on resize', () => {
    sizeAll(400, 300);
    renderWithUser(<DotBackground width={20} height={20} cx={1} cy={1} cr={0.5} />);
    // One dot per cell: the dot of a 20 px cell repeated over 20 x 15 cells.
    const cell = document.querySelector('pattern');
    expect(cell).toHaveAttribute('width', '20');
    expect(cell).toHaveAttribute('height', '20');
    expect(cell?.querySelector('circle')).toHaveAttribute('cx', '1');
    expect(cell?.querySelector('circle')).toHaveAttribute('cy', '1');
    expect(cell?.querySelector('circle')).toHaveAttribute('r', '0.5');
    const field = () => document.querySelector(`rect[fill="url(#${cell?.id})"]`);
    expect(field()).toHaveAttribute('width', String(20 * 20));
    expect(field()).toHaveAttribute('height', String(15 * 20));

    sizeAll(410, 300);
    act(() => {
      window.dispatchEvent(new Event('resize'));
    });
    expect(field()).toHaveAttribute('width', String(21 * 20));
  });

  it('keeps its squares in the top-left cell until a size is known', () => {
    renderWithUser(<GridPatternBackground numSquares={20} maxOpacity={0.05} />);
    const squares = document.querySelectorAll('svg svg rect');
    expect(squares).toHaveLength(20);
    for (const square of squares) {
      expect(square).toHaveAttribute('x', '1');
      expect(square).toHaveAttribute('y', '1');
      expect(square).toHaveAttribute('width', '39');
    }
  });

  it('moves only the square whose fade ended, which fades again after its own delay', () => {
    let notify: ResizeObserverCallback = () => {};
    vi.stubGlobal(
      'ResizeObserver',
      class {
        constructor(callback: ResizeObserverCallback) {
          notify = callback;
        }
        observe() {}
        disconnect() {}
      },
    );
    try {
      renderWithUser(<GridPatternBackground numSquares={20} maxOpacity={0.05} duration={4} />);
      const squares = () => [...document.querySelectorAll<SVGRectElement>('svg svg rect')];
      const random = vi.spyOn(Math, 'random').mockReturnValue(0.5);
      act(() =>
        notify(
          [{ contentRect: { width: 400, height: 400 } } as ResizeObserverEntry],
          {} as ResizeObserver,
        ),
      );
      expect(squares().map((square) => square.getAttribute('x'))).toEqual(Array(20).fill('201'));

      random.mockReturnValue(0.25);
      // React listens for the prefixed name where the DOM has no AnimationEvent (jsdom), for
      // the plain one in browsers; only one of the two reaches the handler.
      act(() => {
        fireEvent.animationEnd(squares()[3]);
        fireEvent(squares()[3], new Event('webkitAnimationEnd', { bubbles: true }));
      });
      const xs = squares().map((square) => square.getAttribute('x'));
      expect(xs[3]).toBe('81');
      expect(xs.filter((x) => x === '201')).toHaveLength(19);
      // Up to 0.05 and back in 4 s each way, in 13 steps (one per grey level at full strength).
      expect(squares()[3].style.animationDelay).toBe('300ms');
      expect(squares()[3].style.animationDuration).toBe('4s');
      expect(squares()[3].style.animationTimingFunction).toBe('steps(13)');
      expect(squares()[3].style.getPropertyValue('--grid-square-opacity')).toBe('0.05');
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
