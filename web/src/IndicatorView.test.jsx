import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render } from "@testing-library/react";
import IndicatorView from "./IndicatorView.jsx";
import { createFakeBridge, settle } from "./test/fakeBridge.js";

let bridge;
vi.mock("./bridge.js", () => ({
  invoke: (...args) => bridge.invoke(...args),
  listen: (...args) => bridge.listen(...args),
}));

beforeEach(() => {
  bridge = createFakeBridge();
  localStorage.clear();
});
afterEach(cleanup);

async function mount() {
  const view = render(<IndicatorView />);
  await act(settle);
  return view;
}

const emit = (event, payload) => act(() => bridge.emit(event, payload));
const bars = (container) => [...container.querySelectorAll(".indicator-wave i")].map((bar) => bar.style.height);
const px = (heights) => heights.map((h) => `${h}px`);

describe("indicator view", () => {
  it("renders nothing until a phase other than idle arrives, and keeps the document transparent", async () => {
    const view = await mount();
    expect(view.container.innerHTML).toBe("");
    expect(document.documentElement.classList.contains("indicator-document")).toBe(true);
    expect(bridge.subscriptions.map((s) => s.event)).toEqual(["indicator-status", "voice-input-volume"]);
    expect(bridge.calls).toEqual([]);

    emit("indicator-status", { phase: "copied", message: "已复制" });
    expect(view.container.innerHTML).not.toBe("");
    emit("indicator-status", { phase: "idle", message: "" });
    expect(view.container.innerHTML).toBe("");

    view.unmount();
    expect(document.documentElement.classList.contains("indicator-document")).toBe(false);
  });

  it.each([
    [{ phase: "recording", message: "录音中" }, "录音中", true],
    [{ phase: "recording", message: "别的" }, "录音中", true],
    [{ phase: "transcribing", message: "" }, "转写中", false],
    [{ phase: "polishing", message: "" }, "整理中", false],
    [{ phase: "copied", message: "已复制" }, "已复制", false],
    [{ phase: "pasted", message: "" }, "已粘贴", false],
    [{ phase: "failed", message: "" }, "失败", false],
    [{ phase: "failed", message: "网络连接失败，请检查设置后重试" }, "网络连接失败，请检查设置后重试", false],
    [{ phase: "warming", message: "x" }, "", false],
  ])("status %j shows %j (wave %s)", async (status, text, wave) => {
    const { container } = await mount();
    emit("indicator-status", status);
    const shell = container.firstChild;
    expect(shell.tagName).toBe("MAIN");
    expect(shell.className).toBe("indicator-shell indicator-shell--auto");
    expect(shell.getAttribute("aria-live")).toBe("polite");
    const pill = shell.firstChild;
    expect(pill.tagName).toBe("DIV");
    expect(pill.className).toBe(`indicator-pill indicator-pill--${status.phase}`);
    const children = [...pill.children].map((child) => child.className);
    expect(children).toEqual(wave ? ["indicator-wave", "indicator-text"] : ["indicator-text"]);
    expect(pill.querySelector(".indicator-text").textContent).toBe(text);
    if (wave) {
      expect(pill.querySelector(".indicator-wave").getAttribute("aria-hidden")).toBe("true");
      expect(bars(container)).toEqual(px([10, 11, 13, 12, 13, 12]));
    }
  });

  it.each([
    [1, [17, 23, 29, 22, 27, 21]],
    [0.5, [13, 16, 19, 16, 18, 15]],
    [0, [10, 10, 10, 10, 10, 10]],
    [-3, [10, 10, 10, 10, 10, 10]],
    ["1", [10, 10, 10, 10, 10, 10]],
    [null, [10, 10, 10, 10, 10, 10]],
  ])("a level of %j gives bars %j", async (level, heights) => {
    const { container } = await mount();
    emit("indicator-status", { phase: "recording", message: "录音中" });
    emit("voice-input-volume", level);
    expect(bars(container)).toEqual(px(heights));
  });

  it("keeps the last status through a payload without a phase, and levels outside recording", async () => {
    const { container } = await mount();
    emit("voice-input-volume", 1);
    emit("indicator-status", { phase: "failed", message: "" });
    emit("indicator-status", null);
    emit("indicator-status", "recording");
    expect(container.querySelector(".indicator-text").textContent).toBe("失败");
    emit("indicator-status", { phase: "recording", message: "" });
    expect(bars(container)).toEqual(px([17, 23, 29, 22, 27, 21]));
  });

  it.each([
    [null, "auto"],
    ["", "auto"],
    ["light", "light"],
    ["transparent", "transparent"],
    ["neon", "neon"],
  ])("stored theme %j gives indicator-shell--%s, read once", async (stored, theme) => {
    if (stored !== null) localStorage.setItem("indicatorTheme", stored);
    const { container } = await mount();
    localStorage.setItem("indicatorTheme", "dark");
    emit("indicator-status", { phase: "failed", message: "" });
    expect(container.firstChild.className).toBe(`indicator-shell indicator-shell--${theme}`);
    expect(localStorage.getItem("indicatorTheme")).toBe("dark");
  });

  it.each([
    ["registered before unmount", false],
    ["registered after unmount", true],
  ])("ends both subscriptions on unmount when %s", async (_, late) => {
    bridge.holdSubscriptions = late;
    const view = await mount();
    view.unmount();
    if (late) bridge.registerHeld();
    await act(settle);
    expect(bridge.subscriptions.map((s) => s.ended)).toEqual([true, true]);
  });
});
