// SPDX-License-Identifier: MIT
export function ErrorToast({ message, onClose }: { message: string; onClose: () => void }) {
  return (
    <div className="error-toast">
      <div className="error-content">
        <span className="error-message">{message}</span>
        <button type="button" className="error-close" onClick={onClose}>
          <span>×</span>
        </button>
      </div>
    </div>
  );
}
