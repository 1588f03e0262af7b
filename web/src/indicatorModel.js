// Pure helpers of the indicator view.

// Relative height of each of the six bars, left to right.
export const waveWeights = Object.freeze([0.38, 0.62, 0.86, 0.54, 0.74, 0.46]);

const phaseTexts = {
  recording: "录音中",
  transcribing: "转写中",
  polishing: "整理中",
  copied: "已复制",
  pasted: "已粘贴",
};

export function isIndicatorVisible(phase) {
  return phase !== "idle";
}

// Only a failure carries its own text; every other phase shows the view's wording.
export function phaseLabel(phase, message = "") {
  if (phase === "failed") return message ? message : "失败";
  return Object.hasOwn(phaseTexts, phase) ? phaseTexts[phase] : "";
}

// Bar heights in pixels; the style sheet caps them at 28px.
export function waveHeights(level) {
  return waveWeights.map((weight, i) => Math.round(Math.max(level * weight + i * 0.015, 0.08) * 24 + 8));
}

export function readPillTheme(storage) {
  let stored = null;
  try {
    stored = storage.getItem("indicatorTheme");
  } catch {
    // Storage refused (opaque origin or disabled): keep the default look.
  }
  return stored ? stored : "auto";
}
