export default function VolumeMeter({ value }) {
  const fraction = Math.min(Math.max(value, 0), 1);
  return (
    <div className="volume-meter" aria-label="麦克风音量">
      <span style={{ width: `${fraction * 100}%` }} />
    </div>
  );
}
