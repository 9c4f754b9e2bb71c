// SPDX-License-Identifier: MIT
import { useRef, useState, type KeyboardEvent } from 'react';
import { X } from 'lucide-react';
import { RainbowButton } from '@/components/ui/rainbow-button';
import { scanProgressText } from '@/hooks/useScanProgress';
import { lastPathSegment } from '@/lib/format';
import { useDialogFocus } from './dialog-focus';

export interface AddFolderModalProps {
  isOpen: boolean;
  onClose: () => void;
  /** Resolves false when the add failed and was reported through `error`. */
  onAddFolder: (path: string, name: string) => Promise<boolean | void>;
  /** The folder picker: the chosen path, or null when the user cancelled. */
  onChooseFolder: () => Promise<string | null>;
  /** True in the window, whose native picker gives the path; elsewhere the path is typed. */
  nativePicker: boolean;
  error: string | null;
  isAdding: boolean;
  /** While adding: the scan's count of described videos, or null when none is shown. */
  scanProgress?: number | null;
  initialPath: string;
  /** Told why the folder picker failed (e.g. a chosen path the native side cannot send). */
  onChooseFailed?: (error: unknown) => void;
}

export function AddFolderModal({
  isOpen,
  onClose,
  onAddFolder,
  onChooseFolder,
  nativePicker,
  error,
  isAdding,
  scanProgress = null,
  initialPath,
  onChooseFailed,
}: AddFolderModalProps) {
  const [folderPath, setFolderPath] = useState('');
  const [folderName, setFolderName] = useState('');

  // A new initial path (a recent folder that is no longer registered) replaces what was typed.
  const [prefilledFrom, setPrefilledFrom] = useState('');
  if (initialPath !== prefilledFrom) {
    setPrefilledFrom(initialPath);
    if (initialPath) {
      setFolderPath(initialPath);
      setFolderName(lastPathSegment(initialPath));
    }
  }

  const dialogRef = useRef<HTMLDivElement>(null);
  // Focus starts where a folder is given: the path field where it can be typed, else "选择".
  const pathFieldRef = useRef<HTMLInputElement>(null);
  const chooseRef = useRef<HTMLButtonElement>(null);
  useDialogFocus(dialogRef, isOpen, nativePicker ? chooseRef : pathFieldRef);

  if (!isOpen) return null;

  const handleChoose = async () => {
    try {
      const chosen = await onChooseFolder();
      if (typeof chosen !== 'string') return;
      setFolderPath(chosen);
      setFolderName((name) => (name === '' ? lastPathSegment(chosen) : name));
    } catch (err) {
      console.error('选择文件夹失败:', err);
      onChooseFailed?.(err);
    }
  };

  const handleSubmit = async () => {
    if (folderPath.trim() === '' || folderName.trim() === '') return;
    try {
      // A failed add keeps what the user picked and typed, so it can be corrected and sent again.
      if ((await onAddFolder(folderPath, folderName)) === false) return;
      setFolderPath('');
      setFolderName('');
    } catch {
      // The handler reports its own failures; the fields stay for another try.
    }
  };

  const handleClose = () => {
    setFolderPath('');
    setFolderName('');
    onClose();
  };

  const handleKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    // Escape while an input method composes only ends the composition.
    if (event.key !== 'Escape' || event.nativeEvent.isComposing) return;
    event.preventDefault();
    handleClose();
  };

  return (
    <div className="modal-overlay" onClick={handleClose}>
      <div
        ref={dialogRef}
        className="modal-content"
        role="dialog"
        aria-modal="true"
        aria-labelledby="add-folder-title"
        tabIndex={-1}
        onClick={(event) => event.stopPropagation()}
        onKeyDown={handleKeyDown}
      >
        <div className="modal-header">
          <h3 id="add-folder-title" className="text-lg font-semibold">
            添加根文件夹
          </h3>
          <button type="button" className="modal-close" aria-label="关闭" onClick={handleClose}>
            <X size={20} />
          </button>
        </div>
        {/* A form, so that Enter in either field submits (the browser does not while the add
            button is disabled or an input method composes); it draws no box of its own. */}
        <form
          className="contents"
          onSubmit={(event) => {
            event.preventDefault();
            if (!isAdding) void handleSubmit();
          }}
        >
          <div className="modal-body">
            {error && (
              <div className="error-message">
                <p>{error}</p>
              </div>
            )}
            <div className="form-group">
              <label htmlFor="folderPath">文件夹路径:</label>
              <div className="path-input-group">
                <input
                  ref={pathFieldRef}
                  id="folderPath"
                  type="text"
                  // Without the window there is no native folder chooser: the path is typed instead.
                  readOnly={nativePicker}
                  placeholder="选择文件夹路径"
                  value={folderPath}
                  onChange={(event) => setFolderPath(event.target.value)}
                />
                <RainbowButton
                  ref={chooseRef}
                  type="button"
                  variant="outline"
                  className="h-10 px-4"
                  onClick={() => void handleChoose()}
                >
                  选择
                </RainbowButton>
              </div>
            </div>
            <div className="form-group">
              <label htmlFor="folderName">文件夹名称:</label>
              <input
                id="folderName"
                type="text"
                placeholder="输入文件夹名称"
                value={folderName}
                onChange={(event) => setFolderName(event.target.value)}
              />
            </div>
          </div>
          <div className="modal-footer">
            {isAdding && scanProgress !== null && (
              <p className="scan-progress" role="status">
                {scanProgressText(scanProgress)}
              </p>
            )}
            <RainbowButton type="button" variant="outline" onClick={handleClose}>
              取消
            </RainbowButton>
            <RainbowButton
              type="submit"
              disabled={isAdding || folderPath === '' || folderName === ''}
            >
              {isAdding ? '添加中...' : '添加'}
            </RainbowButton>
          </div>
        </form>
      </div>
    </div>
  );
}
