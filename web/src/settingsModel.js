// Pure helpers and fixed tables of the settings view.

// The cloud model service whose OpenAI-compatible endpoint the two service fields start with.
export const MODEL_SERVICE_HOST = "dashscope.aliyuncs.com";
export const DEFAULT_BASE_URL = `https://${MODEL_SERVICE_HOST}/compatible-mode/v1`;
export const DEFAULT_ASR_MODEL = "qwen3-asr-flash";
export const DEFAULT_POLISH_MODEL = "qwen-plus";
export const DEFAULT_RULE_PRESET = "ai_coding_request";
export const APP_VERSION = "0.1.0";

export const emptySecretStatus = Object.freeze({ exists: false, masked: "" });

export const checkStateTexts = Object.freeze({
  missing: "未完成",
  pass: "通过",
  fail: "失败",
});

export const rulePresets = Object.freeze([
  { id: "general", text: "普通中文整理" },
  { id: "ai_coding_request", text: "保留路径、文件名、错误信息和约束" },
  { id: "bug_report", text: "复现步骤、实际结果、期望结果" },
  { id: "ui_change", text: "页面位置、状态、视觉细节和文案" },
  { id: "chat_message", text: "自然、清楚、不过度正式" },
]);

export const themeOptions = Object.freeze([
  { value: "auto", text: "自动" },
  { value: "light", text: "浅色" },
  { value: "dark", text: "深色" },
  { value: "transparent", text: "透明" },
]);

// String.prototype.trim strips exactly the white space and line terminators the fields ignore
// (tab, VT, FF, the Unicode space separators, BOM, LF, CR, U+2028, U+2029).
export function isBlank(text) {
  return text.trim() === "";
}

// The WHATWG parser trims, lower-cases the scheme and reads "host:8080" as scheme "host:".
export function isHttpUrl(text) {
  let url;
  try {
    url = new URL(text);
  } catch {
    return false;
  }
  return url.protocol === "http:" || url.protocol === "https:";
}

export function validateSettings({ asrBaseUrl, asrModel, polishBaseUrl, polishModel }) {
  const errors = {};
  if (!isHttpUrl(asrBaseUrl)) errors.asrBaseUrl = "请输入有效的 URL";
  if (!isHttpUrl(polishBaseUrl)) errors.polishBaseUrl = "请输入有效的 URL";
  if (isBlank(asrModel)) errors.asrModel = "请输入 ASR 模型";
  if (isBlank(polishModel)) errors.polishModel = "请输入文本整理模型";
  return { valid: Object.keys(errors).length === 0, errors };
}

// Only the speech-recognition key counts: voice input cannot start without it.
export function buildChecklist({ hasAsrKey, microphone, asr, polish }) {
  return [
    { id: "apiKey", label: "API Key", state: hasAsrKey ? "pass" : "missing" },
    { id: "microphone", label: "麦克风", state: microphone },
    { id: "asr", label: "语音识别", state: asr },
    { id: "polish", label: "文本整理", state: polish },
  ];
}

export function secretDisplayText(status) {
  if (!status.exists) return "未填写";
  return status.masked !== "" ? status.masked : "****";
}
