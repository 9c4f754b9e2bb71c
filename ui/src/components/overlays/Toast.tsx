// SPDX-License-Identifier: MIT
export type ToastProps =
  | { kind: 'error' | 'success'; message: string; onClose: () => void }
  // The information toast goes when the pointer leaves what it describes: it has no close button.
  | { kind: 'info'; message: string };

/** A toast at the bottom right; its kind names its classes, and with them its place and colour. */
export function Toast(props: ToastProps) {
  const { kind, message } = props;
  return (
    <div className={`${kind}-toast`}>
      <div className={`${kind}-content`}>
        <span className={`${kind}-message`}>{message}</span>
        {props.kind !== 'info' && (
          <button type="button" className={`${kind}-close`} onClick={props.onClose}>
            <span>×</span>
          </button>
        )}
      </div>
    </div>
  );
}
