// SPDX-License-Identifier: MIT
import { useEffect, useRef, useState, type SVGProps } from 'react';
import { cn } from '@/lib/utils';

export interface DotBackgroundProps extends SVGProps<SVGSVGElement> {
  width?: number;
  height?: number;
  cx?: number;
  cy?: number;
  cr?: number;
}

/** A still field of dots, one per cell, covering its container. */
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
  const dots = Array.from({ length: columns * rows }, (_, i) => ({
    x: (i % columns) * width + cx,
    y: Math.floor(i / columns) * height + cy,
  }));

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
      {dots.map((dot, i) => (
        <circle key={i} cx={dot.x} cy={dot.y} r={cr} fill="currentColor" />
      ))}
    </svg>
  );
}
