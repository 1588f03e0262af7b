import { describe, expect, it } from "vitest";
import { buildDiagnosticsText, redactDiagnostics } from "./diagnostics.js";

describe("redactDiagnostics", () => {
  it.each([
    ["sk-abcdefgh", "[REDACTED_SECRET]"],
    ["sk-abcdefg", "sk-abcdefg"],
    ["key sk-AB_cd-1234xyz! rest", "key [REDACTED_SECRET]! rest"],
    ["SK-abcdefghij", "SK-abcdefghij"],
    ["sk-abcdefgh,sk-12345678", "[REDACTED_SECRET],[REDACTED_SECRET]"],
    ["xsk-abcdefgh", "x[REDACTED_SECRET]"],
    ["C:\\Users\\bob\\key.txt and more", "[REDACTED_PATH] and more"],
    ["C:\\", "[REDACTED_PATH]"],
    ["d:\\data", "[REDACTED_PATH]"],
    ["C:\\a\\\\b", "[REDACTED_PATH]\\b"],
    ["C:\\\\share", "[REDACTED_PATH]\\share"],
    ["C:\\dir\u3000tail", "[REDACTED_PATH]\u3000tail"],
    ["C:dir", "C:dir"],
    ["1:\\x", "1:\\x"],
    ["C:\\x D:\\y", "[REDACTED_PATH] [REDACTED_PATH]"],
    ["C:\\keys\\sk-abcdefghijk.txt", "[REDACTED_PATH]"],
    ["https://example.com/compatible-mode/v1", "https://example.com/compatible-mode/v1"],
  ])("%j -> %j", (text, redacted) => {
    expect(redactDiagnostics(text)).toBe(redacted);
  });
});

describe("buildDiagnosticsText", () => {
  it("writes six redacted members, two-space indented, non-ASCII as is", () => {
    const text = buildDiagnosticsText({
      asrKeyStatus: { exists: false, masked: "" },
      polishKeyStatus: { exists: true, masked: "sk-1...9abc" },
      asrBaseUrl: "C:\\Users\\me\\url.txt x",
      asrModel: "sk-abcdefghijkl",
      polishBaseUrl: "https://example.com/v1",
      polishModel: "qwen-plus",
    });
    expect(text).toBe(
      [
        "{",
        '  "asrKey": "未填写",',
        '  "polishKey": "sk-1...9abc",',
        '  "asrBaseUrl": "[REDACTED_PATH] x",',
        '  "asrModel": "[REDACTED_SECRET]",',
        '  "polishBaseUrl": "https://example.com/v1",',
        '  "polishModel": "qwen-plus"',
        "}",
      ].join("\n"),
    );
  });
});
