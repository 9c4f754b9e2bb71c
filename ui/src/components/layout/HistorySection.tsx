// SPDX-License-Identifier: MIT
import { FolderOpen, RefreshCw, X } from 'lucide-react';
import { lastPathSegment } from '@/lib/format';
import type { HistoryEntry } from '@/types';

export interface HistorySectionProps {
  folderHistory: HistoryEntry[];
  onSelectFromHistory: (entry: HistoryEntry) => void;
  onCleanupInvalidHistory: () => void;
  onClearAllHistory: () => void;
  onShowInfoMessage: (text: string) => void;
  onHideInfoMessage: () => void;
}

export function HistorySection({
  folderHistory,
  onSelectFromHistory,
  onCleanupInvalidHistory,
  onClearAllHistory,
  onShowInfoMessage,
  onHideInfoMessage,
}: HistorySectionProps) {
  const hasEntries = folderHistory.length > 0;
  return (
    <div className="history-section">
      <div className="section-header">
        <h3 className="section-title">最近添加</h3>
        {hasEntries && (
          <div className="history-controls">
            <button
              type="button"
              className="cleanup-history-btn"
              title="清理无效路径"
              onClick={() => onCleanupInvalidHistory()}
            >
              <RefreshCw size={14} />
            </button>
            <button
              type="button"
              className="clear-history-btn"
              title="清除所有历史记录"
              onClick={() => onClearAllHistory()}
            >
              <X size={14} />
            </button>
          </div>
        )}
      </div>
      {hasEntries ? (
        <div className="history-list">
          {folderHistory.map((entry, index) => (
            <button
              type="button"
              key={`${entry.path}-${index}`}
              className="history-item"
              title={`点击选择: ${entry.path}`}
              onClick={() => onSelectFromHistory(entry)}
              onMouseEnter={() => onShowInfoMessage(entry.path)}
              onMouseLeave={() => onHideInfoMessage()}
            >
              <span className="history-content">
                <FolderOpen className="w-4 h-4 text-muted-foreground" />
                <span className="history-name">{lastPathSegment(entry.path)}</span>
              </span>
            </button>
          ))}
        </div>
      ) : (
        <div className="history-empty">
          <p>暂无历史记录</p>
          <p className="history-hint">添加文件夹后会自动保存</p>
        </div>
      )}
    </div>
  );
}
