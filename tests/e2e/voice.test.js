import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startProgram, waitForPages } from "./harness.js";
import { pressKeys, startPulse } from "./services.js";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let pulse;
let program;
let pages;



before(async () => {
  pulse = await startPulse({ microphone: true });
  program = await startProgram({ env: { PULSE_SERVER: pulse.address } });
  pages = await waitForPages(program);
  await pages.settings.invoke("clear_secret", { name: "asr_api_key" });
});

after(async () => {
  await pages.settings.invoke("clear_secret", { name: "asr_api_key" });
  await pages.settings.invoke("set_hotkey", { value: "right_alt" });
  await program.stop();
  pulse.stop();
});

test("the hotkey commands read, normalise and register the trigger key", async () => {
  const s = pages.settings;
  assert.deepEqual(await s.invoke("get_hotkey"), { ok: true, value: "right_alt" });
  assert.deepEqual(await s.invoke("set_hotkey", { value: "  Ctrl + Shift + K  " }), { ok: true, value: "ctrl+shift+k" });
  assert.deepEqual(await s.invoke("get_hotkey", { extra: 1 }), { ok: true, value: "ctrl+shift+k" });
  assert.deepEqual(await s.invoke("test_hotkey_conflict", { value: "ctrl+shift+j", app: "ignored" }), { ok: true, value: false });
  const empty = await s.invoke("set_hotkey", { value: "   " });
  assert.deepEqual(empty, { ok: false, value: "hotkey cannot be empty" });
  assert.deepEqual(await s.invoke("get_hotkey"), { ok: true, value: "ctrl+shift+k" });
});

test("without an ASR key the trigger opens the settings window instead of recording", async () => {
  const s = pages.settings;
  await s.record(["setup-required", "indicator-status"]);
  assert.equal(await s.evaluate("document.visibilityState"), "hidden");
  pressKeys("ctrl+shift+k");
  assert.deepEqual(await s.recorded("setup-required", 1), ["请先填写 ASR API Key"]);
  await s.waitFor("document.visibilityState === 'visible'");
  assert.deepEqual(await s.evaluate("events['indicator-status']"), []);
});

test("with a key and a microphone the trigger records, the next one stops", async () => {
  const s = pages.settings;
  const indicator = pages.indicator;
  await indicator.record(["indicator-status"]);
  assert.deepEqual(await s.invoke("set_secret", { name: "asr_api_key", value: "sk-e2e-voice-key" }), { ok: true, value: null });
  assert.equal(await indicator.evaluate("document.visibilityState"), "hidden");

  pressKeys("ctrl+shift+k");
  assert.deepEqual(await indicator.recorded("indicator-status", 1), [{ phase: "recording", message: "录音中" }]);
  await indicator.waitFor("document.visibilityState === 'visible'");
  // Bottom centre of the 1920 x 1080 screen's work area.
  await indicator.waitFor("window.screenX === 865 && window.screenY === 960");
  await indicator.waitFor("document.body.innerText.includes('录音中')");

  await sleep(200);
  pressKeys("ctrl+shift+k");
  const seen = await indicator.recorded("indicator-status", 2);
  assert.deepEqual(seen[1], { phase: "copied", message: "已复制" });
  await indicator.waitFor("document.body.innerText.includes('已复制')");
  assert.equal(await indicator.evaluate("document.visibilityState"), "visible");
});
