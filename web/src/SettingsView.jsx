export default function SettingsView() {
  return <main className="settings-shell" />;
}
