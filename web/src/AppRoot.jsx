import SettingsView from "./SettingsView.jsx";
import IndicatorView from "./IndicatorView.jsx";

// The one page serves both windows; the first `window` parameter picks the view.
export function selectsIndicator(search) {
  return new URLSearchParams(search).get("window") === "indicator";
}

export default function AppRoot() {
  return selectsIndicator(window.location.search) ? <IndicatorView /> : <SettingsView />;
}
