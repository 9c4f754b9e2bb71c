// SPDX-License-Identifier: MIT
import { useEffect, useRef } from 'react';
import { ChevronLeft, ChevronRight, X } from 'lucide-react';
import { fallBackToPlaceholder } from '@/components/items/placeholder';
import { useDialogFocus } from './dialog-focus';

export interface CoverPreviewModalProps {
  isOpen: boolean;
  onClose: () => void;
  imageSrc: string;
  title: string;
  currentIndex: number;
  totalCount: number;
  onPrevious?: () => void;
  onNext?: () => void;
}

export function CoverPreviewModal({
  isOpen,
  onClose,
  imageSrc,
  title,
  currentIndex,
  totalCount,
  onPrevious,
  onNext,
}: CoverPreviewModalProps) {
  useEffect(() => {
    if (!isOpen) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
      else if (event.key === 'ArrowLeft') onPrevious?.();
      else if (event.key === 'ArrowRight') onNext?.();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [isOpen, onClose, onPrevious, onNext]);

  const dialogRef = useRef<HTMLDivElement>(null);
  useDialogFocus(dialogRef, isOpen);

  if (!isOpen) return null;

  return (
    <div className="modal-overlay preview-overlay" onClick={onClose}>
      <div
        ref={dialogRef}
        className="preview-modal-content"
        role="dialog"
        aria-modal="true"
        aria-labelledby="cover-preview-title"
        tabIndex={-1}
        onClick={(event) => event.stopPropagation()}
      >
        <div className="preview-header" onClick={(event) => event.stopPropagation()}>
          <h3 id="cover-preview-title" className="preview-title">
            {title}
          </h3>
          <div className="preview-counter">
            {currentIndex + 1} / {totalCount}
          </div>
          <button type="button" className="preview-close" aria-label="关闭" onClick={onClose}>
            <X size={24} />
          </button>
        </div>
        <div className="preview-image-wrapper" onClick={onClose}>
          {currentIndex > 0 && onPrevious && (
            <button
              type="button"
              className="preview-nav-btn preview-nav-left"
              title="上一个 (←)"
              onClick={(event) => {
                event.stopPropagation();
                onPrevious();
              }}
            >
              <ChevronLeft size={32} />
            </button>
          )}
          <img
            className="preview-image"
            src={imageSrc}
            alt={title}
            onClick={(event) => event.stopPropagation()}
            onError={fallBackToPlaceholder}
          />
          {currentIndex < totalCount - 1 && onNext && (
            <button
              type="button"
              className="preview-nav-btn preview-nav-right"
              title="下一个 (→)"
              onClick={(event) => {
                event.stopPropagation();
                onNext();
              }}
            >
              <ChevronRight size={32} />
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
