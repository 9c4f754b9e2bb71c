// SPDX-License-Identifier: MIT
export function InfoToast({ message }: { message: string }) {
  return (
    <div className="info-toast">
      <div className="info-content">
        <span className="info-message">{message}</span>
      </div>
    </div>
  );
}
