export default function IndicatorView() {
  return <div className="indicator-shell" />;
}
