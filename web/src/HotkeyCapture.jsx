// The hotkey is typed as text; nothing is sent until the user saves or tests it.
export default function HotkeyCapture({ value, onChange, onTest }) {
  return (
    <div className="hotkey-capture">
      <input type="text" value={value} aria-label="触发键" onChange={(e) => onChange(e.target.value)} />
      <button type="button" className="button-secondary" onClick={() => onTest()}>
        检测冲突
      </button>
    </div>
  );
}
