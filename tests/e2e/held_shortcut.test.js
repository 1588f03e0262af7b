import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startProgram, waitForPages } from "./harness.js";
import { startPulse, startXServer, typeRealKeys } from "./services.js";

// A registered shortcut held down, as a person holds it: real keys inside a Xephyr, whose own
// auto-repeat repeats the held key.
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let host;
let nested;
let pulse;
let program;
let pages;

before(async () => {
  host = await startXServer("Xvfb", { screen: "1600x1000" });
  nested = await startXServer("Xephyr", { host: host.display, screen: "1280x800" });
  pulse = await startPulse({ microphone: true });
  program = await startProgram({ env: { DISPLAY: nested.display, PULSE_SERVER: pulse.address } });
  pages = await waitForPages(program);
  await pages.settings.invoke("set_secret", { name: "asr_api_key", value: "sk-e2e-held" });
  assert.deepEqual(await pages.settings.invoke("set_hotkey", { value: "Ctrl+Shift+F9" }), { ok: true, value: "ctrl+shift+f9" });
});

after(async () => {
  await pages?.settings.invoke("clear_secret", { name: "asr_api_key" });
  await pages?.settings.invoke("set_hotkey", { value: "right_alt" });
  await program?.stop();
  pulse?.stop();
  nested?.stop();
  host?.stop();
});

test("a shortcut held for 1.5 s toggles once; the next press toggles again", async () => {
  const indicator = pages.indicator;
  await indicator.record(["indicator-status"]);
  typeRealKeys(host.display, ["keydown", "ctrl+shift+F9", "sleep", "1.5", "keyup", "F9", "keyup", "ctrl+shift"]);
  await indicator.waitFor("events['indicator-status'].length >= 1");
  await sleep(500); // a toggle from a repeat would have answered by now
  assert.deepEqual(await indicator.evaluate("events['indicator-status'].map((s) => s.phase)"), ["recording"]);

  typeRealKeys(host.display, ["key", "ctrl+shift+F9"]);
  await indicator.waitFor("events['indicator-status'].length >= 2");
  await sleep(300);
  assert.deepEqual(await indicator.evaluate("events['indicator-status'].map((s) => s.phase)"), ["recording", "copied"]);
});
