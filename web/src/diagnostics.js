import { secretDisplayText } from "./settingsModel.js";

// Keys of the configured model service start with this prefix.
export const API_KEY_PREFIX = "sk-";

const keyToken = new RegExp(`${API_KEY_PREFIX}[A-Za-z0-9_-]{8,}`, "g");
// Drive, colon, backslash, then "segment\" runs and a last segment; a doubled backslash ends it.
// `\s` is the same white-space set that the field validation trims.
const windowsPath = /[A-Za-z]:\\(?:[^\\\s]+\\)*[^\\\s]*/g;

export function redactDiagnostics(text) {
  return text.replace(keyToken, "[REDACTED_SECRET]").replace(windowsPath, "[REDACTED_PATH]");
}

// The text put on the clipboard: masked key displays and the four service fields, redacted.
export function buildDiagnosticsText({ asrKeyStatus, polishKeyStatus, asrBaseUrl, asrModel, polishBaseUrl, polishModel }) {
  const record = {
    asrKey: secretDisplayText(asrKeyStatus),
    polishKey: secretDisplayText(polishKeyStatus),
    asrBaseUrl,
    asrModel,
    polishBaseUrl,
    polishModel,
  };
  for (const key of Object.keys(record)) record[key] = redactDiagnostics(record[key]);
  return JSON.stringify(record, null, 2);
}
