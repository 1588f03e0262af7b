import { useState } from "react";

// A typed key lives only in this password input until it is handed to onSave.
export default function SecretField({ label, masked, placeholder, onSave, onClear }) {
  const [enteredText, setEnteredText] = useState("");
  const shownPlaceholder = placeholder ?? (masked !== "" ? masked : "未填写");
  return (
    <label className="field field--secret">
      <span>{label}</span>
      <span className="secret-row">
        <input
          type="password"
          value={enteredText}
          placeholder={shownPlaceholder}
          autoComplete="off"
          onChange={(e) => setEnteredText(e.target.value)}
        />
        <button
          type="button"
          onClick={() => {
            onSave(enteredText);
            // Emptied at once, so a second click cannot send the key again.
            setEnteredText("");
          }}
        >
          保存
        </button>
        <button type="button" className="button-secondary" onClick={() => onClear()}>
          清除
        </button>
      </span>
      {masked !== "" && <span className="field-hint">{masked}</span>}
    </label>
  );
}
