// SPDX-License-Identifier: MIT
export function SuccessToast({ message, onClose }: { message: string; onClose: () => void }) {
  return (
    <div className="success-toast">
      <div className="success-content">
        <span className="success-message">{message}</span>
        <button type="button" className="success-close" onClick={onClose}>
          <span>×</span>
        </button>
      </div>
    </div>
  );
}
