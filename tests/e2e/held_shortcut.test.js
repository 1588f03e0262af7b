import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { sleep, startNestedProgram } from "./harness.js";
import { typeRealKeys } from "./services.js";

// A registered shortcut held down, as a person holds it: real keys inside a Xephyr, whose own
// auto-repeat repeats the held key.
let host;
let nested;
let pages;
let stop;

before(async () => {
  ({ host, nested, pages, stop } = await startNestedProgram());
  await pages.settings.invoke("set_secret", { name: "asr_api_key", value: "sk-e2e-held" });
  assert.deepEqual(await pages.settings.invoke("set_hotkey", { value: "Ctrl+Shift+F9" }), { ok: true, value: "ctrl+shift+f9" });
});

after(async () => {
  await pages?.settings.invoke("clear_secret", { name: "asr_api_key" });
  await pages?.settings.invoke("set_hotkey", { value: "right_alt" });
  await stop?.();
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
