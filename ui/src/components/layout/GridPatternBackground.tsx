// SPDX-License-Identifier: MIT
import { useEffect, useId, useRef, useState, type CSSProperties, type SVGProps } from 'react';
import { cn } from '@/lib/utils';

export interface GridPatternBackgroundProps extends SVGProps<SVGSVGElement> {
  width?: number;
  height?: number;
  x?: number;
  y?: number;
  strokeDasharray?: number;
  numSquares?: number;
  maxOpacity?: number;
  duration?: number;
}

interface Square {
  id: number;
  pos: [number, number];
}

/** Grid lines with a few squares that fade in and out, each moving to a new cell after its fade. */
export function GridPatternBackground({
  width = 40,
  height = 40,
  x = -1,
  y = -1,
  strokeDasharray = 0,
  numSquares = 50,
  className,
  maxOpacity = 0.5,
  duration = 4,
  ...props
}: GridPatternBackgroundProps) {
  // useId may contain characters that a url(#…) reference does not accept.
  const patternId = `grid-pattern-${useId().replace(/[^a-zA-Z0-9_-]/g, '')}`;
  // One step per 8-bit grey level that the fade could show at full strength: finer steps would
  // look no different, and each one is a repaint.
  const fadeSteps = Math.max(1, Math.ceil(255 * maxOpacity));
  const ref = useRef<SVGSVGElement>(null);
  const size = useRef({ width: 0, height: 0 });
  // Until a size is known every square sits in the top-left cell.
  const [squares, setSquares] = useState<Square[]>(() =>
    Array.from({ length: numSquares }, (_, id) => ({ id, pos: [0, 0] })),
  );

  const randomCell = (): [number, number] => [
    Math.floor((Math.random() * size.current.width) / width),
    Math.floor((Math.random() * size.current.height) / height),
  ];

  useEffect(() => {
    const element = ref.current;
    if (!element || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver((entries) => {
      for (const entry of entries) {
        const { width: w, height: h } = entry.contentRect;
        if (w === size.current.width && h === size.current.height) continue;
        size.current = { width: w, height: h };
        if (w && h) {
          setSquares(
            Array.from({ length: numSquares }, (_, id) => ({
              id,
              pos: [
                Math.floor((Math.random() * w) / width),
                Math.floor((Math.random() * h) / height),
              ],
            })),
          );
        }
      }
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, [numSquares, width, height]);

  const moveSquare = (id: number) =>
    setSquares((current) =>
      current.map((sq) => (sq.id === id ? { ...sq, pos: randomCell() } : sq)),
    );

  return (
    <svg
      ref={ref}
      aria-hidden="true"
      className={cn(
        'pointer-events-none absolute inset-0 h-full w-full fill-[#9ca3af]/30 stroke-[#9ca3af]/30',
        className,
      )}
      {...props}
    >
      <defs>
        <pattern
          id={patternId}
          width={width}
          height={height}
          patternUnits="userSpaceOnUse"
          x={x}
          y={y}
        >
          <path d={`M.5 ${height}V.5H${width}`} fill="none" strokeDasharray={strokeDasharray} />
        </pattern>
      </defs>
      <rect width="100%" height="100%" fill={`url(#${patternId})`} />
      <svg x={x} y={y} className="overflow-visible">
        {squares.map(({ pos: [col, row], id }, index) => (
          // The fade is a CSS animation (grid-square in the style sheet), so the page can pause
          // it while nobody watches. A new cell gives a new identity, so the fade starts again
          // from nothing.
          <rect
            key={`${col}-${row}-${index}`}
            className="grid-square"
            style={
              {
                animationDuration: `${duration}s`,
                animationDelay: `${index * 100}ms`,
                animationTimingFunction: `steps(${fadeSteps})`,
                '--grid-square-opacity': maxOpacity,
              } as CSSProperties
            }
            onAnimationEnd={() => moveSquare(id)}
            width={width - 1}
            height={height - 1}
            x={col * width + 1}
            y={row * height + 1}
            fill="currentColor"
            strokeWidth="0"
          />
        ))}
      </svg>
    </svg>
  );
}
