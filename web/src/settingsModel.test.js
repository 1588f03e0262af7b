import { describe, expect, it } from "vitest";
import {
  DEFAULT_BASE_URL,
  buildChecklist,
  isHttpUrl,
  secretDisplayText,
  validateSettings,
} from "./settingsModel.js";

describe("isHttpUrl", () => {
  it.each([
    ["https://dashscope.aliyuncs.com/compatible-mode/v1", true],
    ["http://127.0.0.1:8080/v1", true],
    ["  https://example.com/v1  ", true],
    ["\thttps://example.com\n", true],
    ["HTTPS://EXAMPLE.COM", true],
    ["localhost:8080", false],
    ["example.com", false],
    ["ftp://example.com/file", false],
    ["file:///C:/keys.txt", false],
    ["https://", false],
    ["", false],
    ["   ", false],
  ])("%j -> %s", (text, expected) => {
    expect(isHttpUrl(text)).toBe(expected);
  });
});

describe("validateSettings", () => {
  const good = { asrBaseUrl: DEFAULT_BASE_URL, asrModel: "qwen3-asr-flash", polishBaseUrl: DEFAULT_BASE_URL, polishModel: "qwen-plus" };

  it("accepts the defaults", () => {
    expect(DEFAULT_BASE_URL).toBe("https://dashscope.aliyuncs.com/compatible-mode/v1");
    expect(validateSettings(good)).toEqual({ valid: true, errors: {} });
  });

  it.each([
    ["asrBaseUrl", "host:8080", "请输入有效的 URL"],
    ["polishBaseUrl", "ftp://example.com", "请输入有效的 URL"],
    ["asrModel", " \t ", "请输入 ASR 模型"],
    ["asrModel", "\u3000\u3000", "请输入 ASR 模型"],
    ["polishModel", "\u00a0\ufeff\u2028\u2029\u000b\u000c\r\n", "请输入文本整理模型"],
    ["polishModel", "", "请输入文本整理模型"],
  ])("%s = %j -> %s", (key, value, message) => {
    expect(validateSettings({ ...good, [key]: value })).toEqual({ valid: false, errors: { [key]: message } });
  });

  it("keeps characters outside the trimming set", () => {
    // U+200B is not white space, so the model name is not empty.
    expect(validateSettings({ ...good, asrModel: "\u200b" }).valid).toBe(true);
  });

  it("lists every failure in field order", () => {
    const result = validateSettings({ asrBaseUrl: "", asrModel: "", polishBaseUrl: "", polishModel: "" });
    expect(Object.keys(result.errors)).toEqual(["asrBaseUrl", "polishBaseUrl", "asrModel", "polishModel"]);
  });
});

describe("buildChecklist", () => {
  it("takes the key card from the speech-recognition key and the rest from the checks", () => {
    expect(buildChecklist({ hasAsrKey: true, microphone: "pass", asr: "missing", polish: "fail" })).toEqual([
      { id: "apiKey", label: "API Key", state: "pass" },
      { id: "microphone", label: "麦克风", state: "pass" },
      { id: "asr", label: "语音识别", state: "missing" },
      { id: "polish", label: "文本整理", state: "fail" },
    ]);
    expect(buildChecklist({ hasAsrKey: false, microphone: "missing", asr: "missing", polish: "missing" })[0].state).toBe(
      "missing",
    );
  });
});

describe("secretDisplayText", () => {
  it.each([
    [{ exists: false, masked: "" }, "未填写"],
    [{ exists: false, masked: "sk-a...wxyz" }, "未填写"],
    [{ exists: true, masked: "****" }, "****"],
    [{ exists: true, masked: "sk-a...wxyz" }, "sk-a...wxyz"],
    [{ exists: true, masked: "" }, "****"],
  ])("%j -> %s", (status, text) => {
    expect(secretDisplayText(status)).toBe(text);
  });
});
