// SPDX-License-Identifier: MIT
import { Grid3x3, List } from 'lucide-react';
import type { ViewMode } from '@/components/items/view-mode';

export interface ViewControlsProps {
  viewMode: ViewMode;
  onViewModeChange: (mode: ViewMode) => void;
}

export function ViewControls({ viewMode, onViewModeChange }: ViewControlsProps) {
  return (
    <div className="view-controls">
      <button
        type="button"
        className={viewMode === 'grid' ? 'view-btn active' : 'view-btn'}
        title="网格视图"
        onClick={() => onViewModeChange('grid')}
      >
        <Grid3x3 size={20} />
      </button>
      <button
        type="button"
        className={viewMode === 'list' ? 'view-btn active' : 'view-btn'}
        title="列表视图"
        onClick={() => onViewModeChange('list')}
      >
        <List size={20} />
      </button>
    </div>
  );
}
