import { checkStateTexts } from "./settingsModel.js";

export default function ChecklistCard({ item }) {
  return (
    <div className={`checklist-card checklist-card--${item.state}`}>
      <span className="checklist-label">{item.label}</span>
      <span className="checklist-state">{checkStateTexts[item.state]}</span>
    </div>
  );
}
