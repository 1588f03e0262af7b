import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import SettingsView from "./SettingsView.jsx";
import { createFakeBridge, settle } from "./test/fakeBridge.js";

let bridge;
vi.mock("./bridge.js", () => ({
  invoke: (...args) => bridge.invoke(...args),
  listen: (...args) => bridge.listen(...args),
}));

const DEFAULT_URL = "https://dashscope.aliyuncs.com/compatible-mode/v1";

beforeEach(() => {
  bridge = createFakeBridge();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

async function flush() {
  await act(settle);
}

async function mount() {
  const view = render(<SettingsView />);
  await flush();
  return view;
}

function deferred() {
  let resolve, reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const cards = (container) =>
  [...container.querySelectorAll(".quick-start .checklist-card")].map((card) => [
    card.querySelector(".checklist-label").textContent,
    card.querySelector(".checklist-state").textContent,
    card.className,
  ]);
const cardState = (container, label) => cards(container).find(([l]) => l === label)[1];

function secretField(container, label) {
  const field = [...container.querySelectorAll(".field--secret")].find((f) => f.firstChild.textContent === label);
  return {
    input: field.querySelector("input"),
    hint: () => field.querySelector(".field-hint")?.textContent,
    save: () => fireEvent.click(within(field).getByRole("button", { name: "保存" })),
    clear: () => fireEvent.click(within(field).getByRole("button", { name: "清除" })),
  };
}

function fieldByCaption(container, caption) {
  return [...container.querySelectorAll(".field")].find((f) => f.firstChild.textContent === caption);
}

const button = (name) => screen.getByRole("button", { name });
const message = (container) => container.querySelector(".settings-message")?.textContent;
const statusRows = (container) =>
  [...container.querySelectorAll("details")[4].querySelectorAll(".status-list div")].map((row) => [
    row.querySelector("dt").textContent,
    row.querySelector("dd").textContent,
  ]);

describe("fresh load", () => {
  it("shows the defaults, the hotkey that was answered and nothing stored", async () => {
    bridge.commands.get_hotkey = () => "ctrl+alt+v";
    const { container } = await mount();

    expect(cards(container)).toEqual([
      ["API Key", "未完成", "checklist-card checklist-card--missing"],
      ["麦克风", "未完成", "checklist-card checklist-card--missing"],
      ["语音识别", "未完成", "checklist-card checklist-card--missing"],
      ["文本整理", "未完成", "checklist-card checklist-card--missing"],
    ]);
    for (const label of ["ASR API Key", "文本整理 API Key"]) {
      const field = secretField(container, label);
      expect(field.input.placeholder).toBe("未填写");
      expect(field.input.type).toBe("password");
      expect(field.input.getAttribute("autocomplete")).toBe("off");
      expect(field.hint()).toBe("未填写");
    }
    expect(container.querySelector(".settings-message")).toBeNull();

    const sections = [...container.querySelectorAll("details.settings-section")];
    expect(sections.map((s) => s.querySelector("summary > h2").textContent)).toEqual([
      "语音输入",
      "AI 服务",
      "整理规则",
      "隐私与安全",
      "诊断与更新",
    ]);
    expect(sections.every((s) => !s.open)).toBe(true);

    expect(screen.getByRole("textbox", { name: "触发键" }).value).toBe("ctrl+alt+v");
    expect(fieldByCaption(container, "ASR Base URL").querySelector("input").value).toBe(DEFAULT_URL);
    expect(fieldByCaption(container, "文本整理 Base URL").querySelector("input").value).toBe(DEFAULT_URL);
    expect(fieldByCaption(container, "ASR 模型").querySelector("input").value).toBe("qwen3-asr-flash");
    expect(fieldByCaption(container, "文本整理模型").querySelector("input").value).toBe("qwen-plus");
    expect(container.querySelectorAll("em")).toHaveLength(0);
    expect(fieldByCaption(container, "规则预设").querySelector("select").value).toBe("ai_coding_request");
    expect(fieldByCaption(container, "浮窗主题").querySelector("select").value).toBe("auto");
    const checks = [...container.querySelectorAll(".check-row")].map((row) => [row.textContent, row.querySelector("input").checked]);
    expect(checks).toEqual([
      ["自动粘贴", true],
      ["保留本地历史", false],
      ["复用 ASR Key", true],
    ]);
    expect(container.querySelector("textarea")).toBeNull();
    expect(container.querySelector(".volume-meter span").style.width).toBe("0%");
    expect(statusRows(container)).toEqual([["版本", "0.1.0"]]);
    expect(screen.queryByRole("button", { name: "下载最新版本" })).toBeNull();
    expect([...container.querySelectorAll("button")].every((b) => b.type === "button")).toBe(true);

    expect(bridge.calls).toEqual([
      { cmd: "get_secret_status", args: { name: "asr_api_key" } },
      { cmd: "get_secret_status", args: { name: "polish_api_key" } },
      { cmd: "get_hotkey", args: {} },
    ]);
    expect(bridge.subscriptions.map((s) => s.event)).toEqual(["check-update-requested"]);
  });

  it("falls back silently when the reads are rejected", async () => {
    bridge.commands.get_hotkey = () => {
      throw "poisoned lock: another task failed inside";
    };
    let reads = 0;
    bridge.commands.get_secret_status = () => {
      // The first read fails, the second answers: neither status may be applied alone.
      if (reads++ === 0) throw "failed to read secret: no store";
      return { exists: true, masked: "****" };
    };
    const { container } = await mount();
    expect(screen.getByRole("textbox", { name: "触发键" }).value).toBe("right_alt");
    expect(secretField(container, "ASR API Key").hint()).toBe("未填写");
    expect(secretField(container, "文本整理 API Key").hint()).toBe("****");
    expect(cardState(container, "API Key")).toBe("未完成");
    expect(message(container)).toBeUndefined();
  });
});

describe("API keys", () => {
  it.each([
    ["ASR API Key", "sk-abcdefghijkl", "asr_api_key", "通过", "sk-a...ijkl"],
    ["ASR API Key", "  key  ", "asr_api_key", "通过", "****"],
    ["文本整理 API Key", "sk-abcdefghijkl", "polish_api_key", "未完成", "sk-a...ijkl"],
  ])("saving %s %j sends it as typed and re-reads both statuses", async (label, key, name, card, hint) => {
    const { container } = await mount();
    const field = secretField(container, label);
    fireEvent.change(field.input, { target: { value: key } });
    field.save();
    expect(field.input.value).toBe("");
    await flush();

    expect(bridge.calls.slice(3)).toEqual([
      { cmd: "set_secret", args: { name, value: key } },
      { cmd: "get_secret_status", args: { name: "asr_api_key" } },
      { cmd: "get_secret_status", args: { name: "polish_api_key" } },
    ]);
    expect(cardState(container, "API Key")).toBe(card);
    expect(field.hint()).toBe(hint);
    expect(field.input.placeholder).toBe(hint);
  });

  it.each([[""], [" \t\u3000 "]])("saving %j sends nothing", async (key) => {
    const { container } = await mount();
    const field = secretField(container, "ASR API Key");
    fireEvent.change(field.input, { target: { value: key } });
    field.save();
    await flush();
    expect(field.input.value).toBe("");
    expect(bridge.calls).toHaveLength(3);
  });

  it("a rejected save reads nothing again; clearing re-reads", async () => {
    const { container } = await mount();
    const field = secretField(container, "ASR API Key");
    fireEvent.change(field.input, { target: { value: "sk-abcdefghijkl" } });
    field.save();
    await flush();
    expect(cardState(container, "API Key")).toBe("通过");

    bridge.commands.set_secret = () => {
      throw "failed to save secret: locked";
    };
    fireEvent.change(field.input, { target: { value: "other" } });
    field.save();
    await flush();
    expect(bridge.callsOf("get_secret_status")).toHaveLength(4);
    expect(field.hint()).toBe("sk-a...ijkl");
    expect(message(container)).toBeUndefined();

    field.clear();
    await flush();
    expect(bridge.callsOf("clear_secret")).toEqual([{ cmd: "clear_secret", args: { name: "asr_api_key" } }]);
    expect(bridge.callsOf("get_secret_status")).toHaveLength(6);
    expect(cardState(container, "API Key")).toBe("未完成");
    expect(field.hint()).toBe("未填写");
  });
});

describe("trigger key", () => {
  it("saving puts the normalised answer in the field; a rejection keeps the typed text", async () => {
    bridge.commands.set_hotkey = ({ value }) => {
      if (value.trim() === "") throw "hotkey cannot be empty";
      return value.trim().toLowerCase().replace("-", "_");
    };
    const { container } = await mount();
    const field = screen.getByRole("textbox", { name: "触发键" });

    fireEvent.change(field, { target: { value: " Right-Alt " } });
    fireEvent.click(button("保存触发键"));
    await flush();
    expect(bridge.callsOf("set_hotkey")).toEqual([{ cmd: "set_hotkey", args: { value: " Right-Alt " } }]);
    expect(field.value).toBe("right_alt");

    fireEvent.change(field, { target: { value: "   " } });
    fireEvent.click(button("保存触发键"));
    await flush();
    expect(field.value).toBe("   ");
    expect(message(container)).toBeUndefined();
  });

  it.each([
    [false, "触发键可用"],
    [true, "触发键已被占用"],
  ])("a conflict answer of %s shows %s", async (taken, text) => {
    bridge.commands.test_hotkey_conflict = () => taken;
    const { container } = await mount();
    fireEvent.change(screen.getByRole("textbox", { name: "触发键" }), { target: { value: "ctrl+KeyK" } });
    fireEvent.click(button("检测冲突"));
    await flush();
    expect(bridge.callsOf("test_hotkey_conflict")).toEqual([{ cmd: "test_hotkey_conflict", args: { value: "ctrl+KeyK" } }]);
    expect(message(container)).toBe(text);
  });

  it("a rejected conflict test shows nothing", async () => {
    const { container } = await mount();
    fireEvent.click(button("检测冲突"));
    await flush();
    expect(bridge.callsOf("test_hotkey_conflict")).toHaveLength(1);
    expect(message(container)).toBeUndefined();
  });
});

describe("update check", () => {
  const release = {
    ok: true,
    version: "0.2.0",
    platform: "windows",
    downloadUrl: "https://example.com/pindle-0.2.0.exe",
    sha256: "ab".repeat(32),
    releaseNotes: "修复问题",
    forceUpdate: false,
    minimumSupportedVersion: "0.1.0",
    publishedAt: "2026-01-02T03:04:05Z",
  };

  it("shows the answer's rows; a rejected check changes nothing", async () => {
    const open = vi.spyOn(window, "open").mockImplementation(() => null);
    bridge.commands.check_latest_release = () => release;
    const { container } = await mount();
    fireEvent.click(button("检查更新"));
    await flush();
    expect(bridge.callsOf("check_latest_release")).toEqual([{ cmd: "check_latest_release", args: {} }]);
    const shown = [
      ["版本", "0.1.0"],
      ["最新版本", "0.2.0"],
      ["SHA256", "ab".repeat(32)],
      ["发布时间", "2026-01-02T03:04:05Z"],
      ["发布说明", "修复问题"],
    ];
    expect(statusRows(container)).toEqual(shown);
    expect(message(container)).toBe("最新版本 0.2.0");

    fireEvent.click(button("下载最新版本"));
    expect(open).toHaveBeenCalledWith("https://example.com/pindle-0.2.0.exe", "_blank", "noopener,noreferrer");

    bridge.commands.check_latest_release = () => {
      throw "release request failed: timeout";
    };
    fireEvent.click(button("检查更新"));
    await flush();
    expect(bridge.callsOf("check_latest_release")).toHaveLength(2);
    expect(statusRows(container)).toEqual(shown);
    expect(message(container)).toBe("最新版本 0.2.0");
    expect(screen.getByRole("button", { name: "下载最新版本" })).toBeTruthy();
  });

  it("a rejected first check leaves no rows and no message", async () => {
    const { container } = await mount();
    fireEvent.click(button("检查更新"));
    await flush();
    expect(statusRows(container)).toEqual([["版本", "0.1.0"]]);
    expect(message(container)).toBeUndefined();
  });

  it.each([
    ["https://example.com/x.exe", true],
    ["", false],
  ])("an answer without a release shows its rows; download address %j -> button %s", async (downloadUrl, hasButton) => {
    bridge.commands.check_latest_release = () => ({
      ...release,
      ok: false,
      version: "",
      sha256: "",
      publishedAt: "",
      releaseNotes: "",
      downloadUrl,
    });
    const { container } = await mount();
    fireEvent.click(button("检查更新"));
    await flush();
    expect(message(container)).toBe("暂未获取到可用版本");
    expect(statusRows(container)).toEqual([
      ["版本", "0.1.0"],
      ["最新版本", ""],
      ["SHA256", "-"],
      ["发布时间", "-"],
      ["发布说明", "-"],
    ]);
    expect(screen.queryByRole("button", { name: "下载最新版本" }) !== null).toBe(hasButton);
  });

  it("the tray's request runs the check, and of two checks in flight the later answer wins", async () => {
    const answers = [deferred(), deferred()];
    let sent = 0;
    bridge.commands.check_latest_release = () => answers[sent++].promise;
    const { container } = await mount();

    act(() => bridge.emit("check-update-requested", null));
    fireEvent.click(button("检查更新"));
    expect(sent).toBe(2);

    answers[1].resolve({ ...release, version: "0.3.0" });
    await flush();
    expect(message(container)).toBe("最新版本 0.3.0");
    answers[0].resolve({ ...release, version: "0.2.0" });
    await flush();
    expect(message(container)).toBe("最新版本 0.2.0");
    expect(statusRows(container)[1]).toEqual(["最新版本", "0.2.0"]);
  });
});

describe("local controls", () => {
  it("restoring the defaults keeps the custom rules area open and empty", async () => {
    const { container } = await mount();
    const preset = fieldByCaption(container, "规则预设").querySelector("select");
    fireEvent.change(preset, { target: { value: "bug_report" } });
    fireEvent.click(button("高级自定义"));
    const rules = fieldByCaption(container, "自定义规则");
    expect(rules.className).toBe("field field--wide");
    fireEvent.change(rules.querySelector("textarea"), { target: { value: "保留英文术语" } });

    fireEvent.click(button("恢复默认"));
    expect(container.querySelector("textarea").value).toBe("");
    expect(preset.value).toBe("ai_coding_request");
    expect(preset.selectedOptions[0].textContent).toBe("保留路径、文件名、错误信息和约束");

    fireEvent.click(button("高级自定义"));
    expect(container.querySelector("textarea")).toBeNull();
    expect(bridge.calls).toHaveLength(3);
  });

  it("the test buttons only set their checks", async () => {
    const { container } = await mount();
    fireEvent.click(button("测试麦克风"));
    expect(container.querySelector(".volume-meter span").style.width).toBe("72%");
    expect(cardState(container, "麦克风")).toBe("通过");
    fireEvent.click(button("测试 ASR"));
    fireEvent.click(button("测试文本整理"));
    expect(cards(container).map(([, state]) => state)).toEqual(["未完成", "通过", "通过", "通过"]);
    expect(bridge.calls).toHaveLength(3);
  });

  it.each([
    ["ASR Base URL", "  https://example.com/v1  ", undefined],
    ["ASR Base URL", "localhost:8080", "请输入有效的 URL"],
    ["文本整理 Base URL", "ftp://example.com", "请输入有效的 URL"],
    ["文本整理 Base URL", "", "请输入有效的 URL"],
    ["ASR 模型", "\u3000 ", "请输入 ASR 模型"],
    ["文本整理模型", " ", "请输入文本整理模型"],
  ])("%s = %j -> error %s", async (caption, value, error) => {
    const { container } = await mount();
    const field = fieldByCaption(container, caption);
    fireEvent.change(field.querySelector("input"), { target: { value } });
    expect(field.querySelector("input").value).toBe(value);
    expect(field.querySelector("input + em")?.textContent).toBe(error);
    expect(container.querySelectorAll("em")).toHaveLength(error ? 1 : 0);
  });
});

describe("diagnostics copy", () => {
  const defaults = JSON.stringify(
    {
      asrKey: "未填写",
      polishKey: "未填写",
      asrBaseUrl: DEFAULT_URL,
      asrModel: "qwen3-asr-flash",
      polishBaseUrl: DEFAULT_URL,
      polishModel: "qwen-plus",
    },
    null,
    2,
  );

  function offerClipboard(clipboard) {
    Object.defineProperty(navigator, "clipboard", { value: clipboard, configurable: true });
  }
  afterEach(() => offerClipboard(undefined));

  it.each([
    ["a working clipboard", () => Promise.resolve()],
    ["a clipboard that refuses", () => Promise.reject(new Error("Document is not focused"))],
    ["a clipboard that never answers", () => new Promise(() => {})],
  ])("with %s the redacted text is written and the message shown at once", async (_, write) => {
    const writes = [];
    offerClipboard({ writeText: (text) => (writes.push(text), write()) });
    const { container } = await mount();
    fireEvent.click(button("复制诊断"));
    expect(message(container)).toBe("诊断信息已复制");
    expect(writes).toEqual([defaults]);
    await flush();
    expect(message(container)).toBe("诊断信息已复制");
  });

  it("shows the message without a clipboard and redacts typed keys and paths", async () => {
    const { container } = await mount();
    fireEvent.click(button("复制诊断"));
    expect(message(container)).toBe("诊断信息已复制");

    const writes = [];
    offerClipboard({ writeText: (text) => (writes.push(text), Promise.resolve()) });
    fireEvent.change(fieldByCaption(container, "ASR 模型").querySelector("input"), { target: { value: "sk-abcdefgh1234" } });
    fireEvent.change(fieldByCaption(container, "ASR Base URL").querySelector("input"), {
      target: { value: "C:\\Users\\me\\notes.txt tail" },
    });
    fireEvent.click(button("复制诊断"));
    const copied = JSON.parse(writes[0]);
    expect(copied.asrModel).toBe("[REDACTED_SECRET]");
    expect(copied.asrBaseUrl).toBe("[REDACTED_PATH] tail");
  });
});

describe("subscription", () => {
  it.each([
    ["registered before unmount", false],
    ["registered after unmount", true],
  ])("is ended on unmount when %s", async (_, late) => {
    bridge.holdSubscriptions = late;
    const view = render(<SettingsView />);
    await flush();
    if (!late) bridge.registerHeld();
    await flush();
    view.unmount();
    if (late) bridge.registerHeld();
    await flush();
    expect(bridge.subscriptions).toHaveLength(1);
    expect(bridge.subscriptions[0].ended).toBe(true);
  });

  it("a failed subscription raises nothing", async () => {
    bridge.listen = () => Promise.reject("native bridge unavailable");
    const view = await mount();
    view.unmount();
    await flush();
  });
});
