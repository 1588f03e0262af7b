import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { sleep, startNestedProgram } from "./harness.js";
import { injectKeys, pressRealKeys, startKeyProbe, typeRealKeys } from "./services.js";

// The program runs inside a Xephyr on a private Xvfb, so that its right-Alt hook sees real key
// events (from Xephyr's keyboard) as well as injected ones (XTEST). Keycode 108 is right Alt.
const RIGHT_ALT = "108";
let host;
let nested;
let pages;
let stop;

before(async () => {
  ({ host, nested, pages, stop } = await startNestedProgram());
  await pages.settings.invoke("clear_secret", { name: "asr_api_key" });
  assert.deepEqual(await pages.settings.invoke("get_hotkey"), { ok: true, value: "right_alt" });
});

after(async () => {
  await pages?.settings.invoke("clear_secret", { name: "asr_api_key" });
  await stop?.();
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

test("keys typed while right Alt is held reach the focused window; right Alt toggles once", async () => {
  const indicator = pages.indicator;
  // Still subscribed from the test before: only what comes from now on counts.
  await indicator.evaluate("events['indicator-status'].length = 0");
  const probe = await startKeyProbe(nested.display);
  try {
    // B closes the round: once the probe has it, everything before it has arrived.
    typeRealKeys(host.display, ["keydown", RIGHT_ALT, "key", "a", "keyup", RIGHT_ALT, "key", "b"]);
    await probe.waitFor("56 up");
    assert.deepEqual(probe.keys(), ["38 down", "38 up", "56 down", "56 up"]);
    await indicator.waitFor("events['indicator-status'].length >= 1");
    // An injected right Alt reaches the window and toggles nothing.
    injectKeys(nested.display, RIGHT_ALT, "b");
    await probe.waitFor("108 up");
    await sleep(500); // a second toggle, had there been one, would have answered by now
    assert.deepEqual(await indicator.evaluate("events['indicator-status'].map((s) => s.phase)"), ["recording"]);
  } finally {
    probe.stop();
  }
  pressRealKeys(host.display, RIGHT_ALT);
  await indicator.waitFor("events['indicator-status'].length === 2");
  assert.equal(await indicator.evaluate("events['indicator-status'][1].phase"), "copied");
});

test("with another hotkey right Alt reaches the focused window untouched; back at right Alt it toggles", async () => {
  const s = pages.settings;
  const indicator = pages.indicator;
  await indicator.evaluate("events['indicator-status'].length = 0");
  assert.deepEqual(await s.invoke("set_hotkey", { value: "F9" }), { ok: true, value: "f9" });
  const probe = await startKeyProbe(nested.display);
  try {
    typeRealKeys(host.display, ["key", RIGHT_ALT, "key", "a", "key", "b"]);
    await probe.waitFor("56 up");
    assert.deepEqual(probe.keys(), ["108 down", "108 up", "38 down", "38 up", "56 down", "56 up"]);
    // No grab took the keyboard, so the window never lost the focus.
    assert.deepEqual(probe.focusChanges(), []);
  } finally {
    probe.stop();
  }
  assert.deepEqual(await s.invoke("set_hotkey", { value: "right_alt" }), { ok: true, value: "right_alt" });
  pressRealKeys(host.display, RIGHT_ALT);
  await indicator.waitFor("events['indicator-status'].length === 1");
  pressRealKeys(host.display, RIGHT_ALT);
  await indicator.waitFor("events['indicator-status'].length === 2");
  assert.deepEqual(await indicator.evaluate("events['indicator-status'].map((s) => s.phase)"), ["recording", "copied"]);
});
