import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { RELEASE_PORT, startProgram, waitForPages } from "./harness.js";
import { startPulse, startReleaseServer, startTrayHost } from "./services.js";

const RELEASE = {
  ok: true,
  version: "0.2.0",
  platform: "windows",
  downloadUrl: "https://example.com/pindle-voice-0.2.0.exe",
  sha256: "ab".repeat(32),
  releaseNotes: "修复若干问题",
  forceUpdate: false,
  minimumSupportedVersion: "0.1.0",
  publishedAt: "2026-12-01T08:00:00Z",
};

let tray;
let pulse;
let releases;
let program;
let pages;
let item;

const entry = (label) => tray.menu(item).find((e) => e.label === label);

before(async () => {
  tray = await startTrayHost();
  pulse = await startPulse({ microphone: true });
  releases = await startReleaseServer(RELEASE_PORT, () => ({ body: JSON.stringify(RELEASE) }));
  program = await startProgram({ env: { PULSE_SERVER: pulse.address } });
  pages = await waitForPages(program);
  item = await tray.item();
});

after(async () => {
  await program.stop();
  await releases.stop();
  pulse.stop();
  tray.stop();
});

test("the tray shows its tooltip, the window icon and the eight entries", () => {
  const props = tray.properties(item);
  assert.equal(props.ToolTip[2], "Pindle Voice");
  assert.ok(props.IconPixmap.some(([w, h, bytes]) => w === 16 && h === 16 && bytes === 1024), JSON.stringify(props.IconPixmap));
  const menu = tray.menu(item).map((e) => [e.type === "separator" ? "-" : e.label, e.enabled !== false, e["toggle-type"] ?? "", e["toggle-state"] ?? 0]);
  assert.deepEqual(menu, [
    ["开始/结束语音输入", true, "", 0],
    ["取消当前录音", false, "", 0],
    ["-", true, "", 0],
    ["设置", true, "", 0],
    ["检查更新", true, "", 0],
    ["开机自启", true, "checkmark", 0],
    ["-", true, "", 0],
    ["退出", true, "", 0],
  ]);
});

test("设置 shows the settings window; 检查更新 runs the page's update check", async () => {
  const s = pages.settings;
  await s.evaluate(`(async () => {
    globalThis.updateRequests = [];
    await __pindleBridge.listen("check-update-requested", (e) => updateRequests.push(e.payload));
  })()`);
  tray.click(item, entry("设置").id);
  await s.waitFor("document.visibilityState === 'visible'");
  tray.click(item, entry("检查更新").id);
  await s.waitFor("updateRequests.length === 1");
  assert.deepEqual(await s.evaluate("updateRequests"), [null]);
  await s.waitFor("document.body.innerText.includes('最新版本 0.2.0')");
  assert.deepEqual(releases.requests, ["/api/pindle-voice/releases/latest?platform=windows"]);
  // The rows stand in the update section, which may be folded: read the text, not what shows.
  const text = await s.evaluate("document.body.textContent");
  for (const part of ["SHA256", "ab".repeat(32), "发布时间", "2026-12-01T08:00:00Z", "发布说明", "修复若干问题"]) {
    assert.ok(text.includes(part), part);
  }
});

test("voice entries start and cancel a recording; 退出 ends the process with 0 during one", async () => {
  const s = pages.settings;
  await s.invoke("set_secret", { name: "asr_api_key", value: "sk-e2e-tray-key" });
  await pages.indicator.evaluate(`(async () => {
    globalThis.seen = [];
    await __pindleBridge.listen("indicator-status", (e) => seen.push(e.payload.phase));
    await __pindleBridge.listen("voice-cancelled", (e) => seen.push("cancelled:" + JSON.stringify(e.payload)));
  })()`);
  tray.click(item, entry("开始/结束语音输入").id);
  await pages.indicator.waitFor("seen.length === 1 && document.visibilityState === 'visible'");
  for (let i = 0; i < 50 && entry("取消当前录音").enabled === false; i++) await new Promise((r) => setTimeout(r, 100));
  assert.notEqual(entry("取消当前录音").enabled, false);

  tray.click(item, entry("取消当前录音").id);
  await pages.indicator.waitFor("seen.length === 2 && document.visibilityState === 'hidden'");
  assert.deepEqual(await pages.indicator.evaluate("seen"), ["recording", "cancelled:null"]);
  assert.equal(entry("取消当前录音").enabled, false);

  tray.click(item, entry("开始/结束语音输入").id);
  await pages.indicator.waitFor("seen.length === 3");
  await s.invoke("clear_secret", { name: "asr_api_key" });
  tray.click(item, entry("退出").id);
  const { code } = await program.exited;
  assert.equal(code, 0);
});
