import { describe, expect, it } from "vitest";
import { isIndicatorVisible, phaseLabel, readPillTheme, waveHeights } from "./indicatorModel.js";

describe("waveHeights", () => {
  it.each([
    [0, [10, 10, 10, 10, 10, 10]],
    [-0.5, [10, 10, 10, 10, 10, 10]],
    [0.2, [10, 11, 13, 12, 13, 12]],
    [0.5, [13, 16, 19, 16, 18, 15]],
    [1, [17, 23, 29, 22, 27, 21]],
  ])("level %s", (level, heights) => {
    expect(waveHeights(level)).toEqual(heights);
  });
});

describe("phaseLabel and isIndicatorVisible", () => {
  it.each([
    ["idle", "", "", false],
    ["recording", "录音中", "录音中", true],
    ["recording", "anything", "录音中", true],
    ["transcribing", "", "转写中", true],
    ["polishing", "", "整理中", true],
    ["copied", "已复制", "已复制", true],
    ["pasted", "", "已粘贴", true],
    ["failed", "", "失败", true],
    ["failed", "网络错误", "网络错误", true],
    ["toString", "", "", true],
    ["Idle", "x", "", true],
  ])("%s with %j shows %j", (phase, message, text, visible) => {
    expect(phaseLabel(phase, message)).toBe(text);
    expect(isIndicatorVisible(phase)).toBe(visible);
  });

  it("defaults the message to empty", () => {
    expect(phaseLabel("failed")).toBe("失败");
  });
});

describe("readPillTheme", () => {
  const storage = (value) => ({ getItem: (key) => (key === "indicatorTheme" ? value : null) });
  it.each([
    [null, "auto"],
    ["", "auto"],
    ["light", "light"],
    ["neon", "neon"],
  ])("stored %j -> %s", (stored, theme) => {
    expect(readPillTheme(storage(stored))).toBe(theme);
  });

  it("falls back when storage refuses", () => {
    const refusing = { getItem: () => { throw new Error("SecurityError"); } };
    expect(readPillTheme(refusing)).toBe("auto");
  });
});
