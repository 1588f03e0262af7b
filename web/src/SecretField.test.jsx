import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render } from "@testing-library/react";
import SecretField from "./SecretField.jsx";
import VolumeMeter from "./VolumeMeter.jsx";
import ChecklistCard from "./ChecklistCard.jsx";

afterEach(cleanup);

describe("SecretField", () => {
  it.each([
    [undefined, "", "未填写", undefined],
    [undefined, "****", "****", "****"],
    ["输入密钥", "sk-a...wxyz", "输入密钥", "sk-a...wxyz"],
  ])("placeholder %j with masked %j shows %j and hint %j", (placeholder, masked, shown, hint) => {
    const { container } = render(<SecretField label="ASR API Key" masked={masked} placeholder={placeholder} onSave={() => {}} onClear={() => {}} />);
    expect(container.querySelector("input").placeholder).toBe(shown);
    expect(container.querySelector(".field-hint")?.textContent).toBe(hint);
  });

  it("hands the typed text over and empties the input; clearing passes nothing", () => {
    const onSave = vi.fn();
    const onClear = vi.fn();
    const { container, getByRole } = render(<SecretField label="ASR API Key" masked="" onSave={onSave} onClear={onClear} />);
    const input = container.querySelector("input");
    fireEvent.change(input, { target: { value: " sk-secret " } });
    fireEvent.click(getByRole("button", { name: "保存" }));
    fireEvent.click(getByRole("button", { name: "保存" }));
    expect(onSave.mock.calls).toEqual([[" sk-secret "], [""]]);
    expect(input.value).toBe("");
    fireEvent.click(getByRole("button", { name: "清除" }));
    expect(onClear.mock.calls).toEqual([[]]);
    expect(container.textContent).not.toContain("sk-secret");
  });
});

describe("VolumeMeter", () => {
  it.each([
    [0, "0%"],
    [0.72, "72%"],
    [1, "100%"],
    [-0.4, "0%"],
    [1.7, "100%"],
  ])("value %s fills %s", (value, width) => {
    const { container } = render(<VolumeMeter value={value} />);
    expect(container.querySelector(".volume-meter").getAttribute("aria-label")).toBe("麦克风音量");
    expect(container.querySelector(".volume-meter span").style.width).toBe(width);
  });
});

describe("ChecklistCard", () => {
  it.each([
    ["missing", "未完成"],
    ["pass", "通过"],
    ["fail", "失败"],
  ])("state %s reads %s", (state, text) => {
    const { container } = render(<ChecklistCard item={{ id: "asr", label: "语音识别", state }} />);
    expect(container.firstChild.className).toBe(`checklist-card checklist-card--${state}`);
    expect(container.querySelector(".checklist-state").textContent).toBe(text);
  });
});
