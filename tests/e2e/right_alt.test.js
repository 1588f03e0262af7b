import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startProgram, waitForPages } from "./harness.js";
import { injectKeys, pressRealKeys, startPulse, startXServer } from "./services.js";

// The program runs inside a Xephyr on a private Xvfb, so that its right-Alt hook sees real key
// events (from Xephyr's keyboard) as well as injected ones (XTEST). Keycode 108 is right Alt.
const RIGHT_ALT = "108";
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
  await pages.settings.invoke("clear_secret", { name: "asr_api_key" });
  assert.deepEqual(await pages.settings.invoke("get_hotkey"), { ok: true, value: "right_alt" });
});

after(async () => {
  await pages?.settings.invoke("clear_secret", { name: "asr_api_key" });
  await program?.stop();
  pulse?.stop();
  nested?.stop();
  host?.stop();
});

test("an injected right Alt toggles nothing; a real one runs the readiness check", async () => {
  const s = pages.settings;
  await s.record(["setup-required"]);
  injectKeys(nested.display, RIGHT_ALT);
  pressRealKeys(host.display, RIGHT_ALT);
  await s.waitFor("events['setup-required'].length >= 1");
  await sleep(500); // an injected toggle, had there been one, would have answered by now
  assert.deepEqual(await s.evaluate("events['setup-required']"), ["请先填写 ASR API Key"]);
  await s.waitFor("document.visibilityState === 'visible'");
});

test("with a key stored, right Alt starts and stops a recording at the bottom centre", async () => {
  const indicator = pages.indicator;
  await pages.settings.invoke("set_secret", { name: "asr_api_key", value: "sk-e2e-right-alt" });
  await indicator.record(["indicator-status"]);
  pressRealKeys(host.display, RIGHT_ALT);
  await indicator.waitFor("events['indicator-status'].length === 1");
  await indicator.waitFor("document.visibilityState === 'visible'");
  await indicator.waitFor("window.screenX === 545 && window.screenY === 680");
  pressRealKeys(host.display, RIGHT_ALT);
  await indicator.waitFor("events['indicator-status'].length === 2");
  assert.deepEqual(await indicator.evaluate("events['indicator-status'].map((s) => s.phase)"), ["recording", "copied"]);
});
