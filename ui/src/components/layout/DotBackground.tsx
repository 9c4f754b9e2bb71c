// SPDX-License-Identifier: MIT
import { useEffect, useId, useRef, useState, type SVGProps } from 'react';
import { cn } from '@/lib/utils';

export interface DotBackgroundProps extends SVGProps<SVGSVGElement> {
  width?: number;
  height?: number;
  cx?: number;
  cy?: number;
  cr?: number;
}

/**
 * A still field of dots, one per cell, covering its container: C x R cells, each with its dot at
 * (cx, cy). The dots are one cell of a pattern repeated over the cells, not an element each: the
 * window paints without compositing on machines without a GPU, and there thousands of dots
 * behind the scrolled pane were painted again at every frame of a scroll.
 */
export function DotBackground({
  width = 16,
  height = 16,
  cx = 1,
  cy = 1,
  cr = 1,
  className,
  ...props
}: DotBackgroundProps) {
  const ref = useRef<SVGSVGElement>(null);
  const [size, setSize] = useState({ width: 0, height: 0 });
  // useId may contain characters that a url(#…) reference does not accept.
  const patternId = `dot-pattern-${useId().replace(/[^a-zA-Z0-9_-]/g, '')}`;

  // Only window resizes change the fixed full-viewport field, so no element observer is needed.
  useEffect(() => {
    const measure = () => {
      const box = ref.current?.getBoundingClientRect();
      if (box) setSize({ width: box.width, height: box.height });
    };
    measure();
    window.addEventListener('resize', measure);
    return () => window.removeEventListener('resize', measure);
  }, []);

  const columns = Math.ceil(size.width / width);
  const rows = Math.ceil(size.height / height);

  return (
    <svg
      ref={ref}
      aria-hidden="true"
      className={cn(
        'pointer-events-none absolute inset-0 h-full w-full text-[#a3a3a3]/80',
        className,
      )}
      {...props}
    >
      <defs>
        <pattern id={patternId} width={width} height={height} patternUnits="userSpaceOnUse">
          <circle cx={cx} cy={cy} r={cr} fill="currentColor" />
        </pattern>
      </defs>
      <rect width={columns * width} height={rows * height} fill={`url(#${patternId})`} />
    </svg>
  );
}
