// SPDX-License-Identifier: MIT
import { useRef, useState, type MouseEvent, type ReactNode } from 'react';
import { AnimatePresence, motion } from 'motion/react';

export interface LensPosition {
  x: number;
  y: number;
}

export interface CoverLensProps {
  children: ReactNode;
  zoomFactor?: number;
  lensSize?: number;
  isStatic?: boolean;
  position?: LensPosition;
  defaultPosition?: LensPosition;
  duration?: number;
  lensColor?: string;
  ariaLabel?: string;
}

/** Shows its content once and, in a circle around the pointer, a magnified second copy. */
export function CoverLens({
  children,
  zoomFactor = 1.3,
  lensSize = 170,
  isStatic = false,
  position = { x: 0, y: 0 },
  defaultPosition,
  duration = 0.1,
  lensColor = 'black',
  ariaLabel = 'Zoom Area',
}: CoverLensProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [isHovering, setIsHovering] = useState(false);
  // The lens's animation machinery is set up at the first hover, not with every card: a grid
  // draws hundreds of covers at once, and most are never hovered. Mounted together with the lens,
  // it plays the lens's entrance as it would have anyway.
  const [wasHovered, setWasHovered] = useState(false);
  const [pointer, setPointer] = useState<LensPosition>(position);

  const centre = isStatic ? position : defaultPosition && !isHovering ? defaultPosition : pointer;
  const mask = `radial-gradient(circle ${lensSize / 2}px at ${centre.x}px ${centre.y}px, ${lensColor} 100%, transparent 100%)`;
  const layerStyle = {
    maskImage: mask,
    WebkitMaskImage: mask,
    transformOrigin: `${centre.x}px ${centre.y}px`,
    zIndex: 50,
  };
  const magnified = (
    <div
      className="absolute inset-0"
      style={{ transform: `scale(${zoomFactor})`, transformOrigin: `${centre.x}px ${centre.y}px` }}
    >
      {children}
    </div>
  );

  const handleMouseMove = (event: MouseEvent<HTMLDivElement>) => {
    const box = ref.current?.getBoundingClientRect();
    if (!box) return;
    setPointer({ x: event.clientX - box.left, y: event.clientY - box.top });
  };

  const fixedLens = isStatic || defaultPosition !== undefined;
  // The lens follows the pointer only, so it is no Tab stop: focused, it would do nothing. The
  // card's preview button shows the cover whole from the keyboard.
  return (
    <div
      ref={ref}
      className="relative z-20 overflow-hidden rounded-xl"
      role="region"
      aria-label={ariaLabel}
      onMouseEnter={() => {
        setIsHovering(true);
        setWasHovered(true);
      }}
      onMouseLeave={() => setIsHovering(false)}
      onMouseMove={handleMouseMove}
    >
      {children}
      {fixedLens ? (
        <div
          className="absolute inset-0 overflow-hidden"
          style={layerStyle}
          data-testid="cover-lens-layer"
        >
          {magnified}
        </div>
      ) : (
        wasHovered && (
          // popLayout takes a leaving lens out of the layout at once.
          <AnimatePresence mode="popLayout">
            {isHovering && (
              <motion.div
                initial={{ opacity: 0, scale: 0.58 }}
                animate={{ opacity: 1, scale: 1 }}
                exit={{ opacity: 0, scale: 0.8 }}
                transition={{ duration, ease: 'easeOut' }}
                className="absolute inset-0 overflow-hidden"
                style={layerStyle}
                data-testid="cover-lens-layer"
              >
                {magnified}
              </motion.div>
            )}
          </AnimatePresence>
        )
      )}
    </div>
  );
}
