import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { sleep, startProgram, waitForPages } from "./harness.js";
import { pressKeys, startPulse } from "./services.js";
import { programWindows, waitForProgramWindow } from "./screens.js";

const HOTKEY = "ctrl+shift+k";
const STALL_GUARD = { timeout: 90000 };

let pulse;
let program;
let pages;

// The program at a device pixel ratio of 1.5 on the test's 1920 x 1080 screen.
before(async () => {
  pulse = await startPulse({ microphone: true });
  program = await startProgram({ env: { PULSE_SERVER: pulse.address, QT_SCALE_FACTOR: "1.5" } });
  pages = await waitForPages(program);
  const s = pages.settings;
  assert.deepEqual(await s.invoke("set_secret", { name: "asr_api_key", value: "sk-e2e-indicator-window" }), { ok: true, value: null });
  assert.deepEqual(await s.invoke("set_hotkey", { value: HOTKEY }), { ok: true, value: HOTKEY });
}, STALL_GUARD);

after(async () => {
  try {
    if (pages) {
      await pages.settings.invoke("clear_secret", { name: "asr_api_key" });
      await pages.settings.invoke("set_hotkey", { value: "right_alt" });
    }
  } finally {
    await program?.stop();
    pulse?.stop();
  }
}, STALL_GUARD);

const x = (tool, ...args) => execFileSync(tool, args, { encoding: "utf8", timeout: 15000 });

// { property: text } of the window's names, e.g. _NET_WM_NAME(UTF8_STRING) = "Pindle Voice".
const names = (id) =>
  Object.fromEntries(
    x("xprop", "-id", id, "_NET_WM_NAME", "WM_NAME")
      .trim()
      .split("\n")
      .map((line) => {
        const [, name, value] = /^(\w+)(?:\(\w+\))? = ?(.*)$/.exec(line) ?? [, line, "(not set)"];
        return [name, value.replace(/^"(.*)"$/, "$1")];
      }),
  );

test("at scale 1.5 the indicator sits on the physical pixels of its place, with no name a window list could show", STALL_GUARD, async () => {
  const indicator = pages.indicator;
  await indicator.record(["indicator-status"]);
  pressKeys(HOTKEY);
  assert.deepEqual(await indicator.recorded("indicator-status", 1), [{ phase: "recording", message: "录音中" }]);
  await indicator.waitFor("document.visibilityState === 'visible'");

  // 190 x 120 logical pixels are 285 x 180; x = (1920 - 285) / 2 truncated, y = 1080 - 180.
  const found = await waitForProgramWindow(program.child.pid, (w) => w.width === 285 && w.height === 180);
  assert.ok(found, "the indicator's window is mapped at 285 x 180");
  assert.deepEqual([found.x, found.y], [817, 900]);
  assert.deepEqual(names(found.id), { _NET_WM_NAME: "", WM_NAME: "" });

  // Placed again at the next status change, still nameless.
  await sleep(200);
  pressKeys(HOTKEY);
  await indicator.recorded("indicator-status", 2);
  await indicator.waitFor("document.body.innerText.includes('已复制')");
  const again = programWindows(program.child.pid).find((w) => w.id === found.id);
  assert.deepEqual([again.x, again.y, names(again.id)], [817, 900, { _NET_WM_NAME: "", WM_NAME: "" }]);
});
