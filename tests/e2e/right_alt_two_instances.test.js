import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { startNestedProgram } from "./harness.js";
import { pressRealKeys, startKeyProbe, typeRealKeys } from "./services.js";

// Two instances of the program on one X server, with real keys inside a Xephyr: the first
// takes right Alt (keycode 108), so the second is refused it.
const RIGHT_ALT = "108";
const HELD = "another program holds the right Alt key";
let first;
let second;

// Another instance (in place of one a failed test left), recording its indicator's status.
async function startSecond() {
  await second?.stop();
  second = await first.startAnother();
  await second.pages.indicator.record(["indicator-status"]);
  return second.pages;
}

const statuses = (pages) => pages.indicator.evaluate("events['indicator-status'].length");

before(async () => {
  first = await startNestedProgram();
  await first.pages.settings.invoke("set_secret", { name: "asr_api_key", value: "sk-e2e-two-instances" });
  await first.pages.indicator.record(["indicator-status"]);
});

after(async () => {
  await second?.stop();
  await first?.stop();
  execFileSync("secret-tool", ["clear", "service", "roduzi.nortavi.pindlevoice", "account", "asr_api_key"]);
});

test("the second instance is told that right Alt is held and keeps its previous hotkey", async () => {
  const pages = await startSecond();
  const s = pages.settings;
  // Refused at start-up without a word: the hotkey stays right_alt.
  assert.deepEqual(await s.invoke("get_hotkey"), { ok: true, value: "right_alt" });
  assert.deepEqual(await s.invoke("set_hotkey", { value: "right_alt" }), { ok: false, value: HELD });
  assert.deepEqual(await s.invoke("set_hotkey", { value: "F9" }), { ok: true, value: "f9" });
  assert.deepEqual(await s.invoke("set_hotkey", { value: "Right Alt" }), { ok: false, value: HELD });
  assert.deepEqual(await s.invoke("get_hotkey"), { ok: true, value: "f9" });

  // F9 still toggles the second; right Alt the first.
  pressRealKeys(first.host.display, "F9");
  await pages.indicator.waitFor("events['indicator-status'].length === 1");
  const toggled = await statuses(first.pages);
  pressRealKeys(first.host.display, RIGHT_ALT);
  await first.pages.indicator.waitFor(`events['indicator-status'].length === ${toggled + 1}`);
});

test("a second instance refused right Alt at start-up takes it over once the first has quit", async () => {
  const pages = await startSecond();
  const nested = first.nested.display;
  const toggled = await statuses(first.pages);
  pressRealKeys(first.host.display, RIGHT_ALT);
  await first.pages.indicator.waitFor(`events['indicator-status'].length === ${toggled + 1}`);
  // Asked again, the second is still refused; its hook has served the tap's events by the
  // answer, and started nothing for them.
  assert.deepEqual(await pages.settings.invoke("set_hotkey", { value: "right_alt" }), { ok: false, value: HELD });
  assert.equal(await statuses(pages), 0);

  await first.program.stop();
  const probe = await startKeyProbe(nested);
  try {
    // Taps until one no longer reaches the focused window: the second has taken the key.
    // Each round ends with B, so the round's keys have all arrived once B's release has.
    for (let taps = 1; ; taps++) {
      assert.ok(taps <= 3, `right Alt still reaches the window after ${taps - 1} taps`);
      const seen = probe.keys().length;
      typeRealKeys(first.host.display, ["key", RIGHT_ALT, "key", "b"]);
      await probe.waitFor("56 up", taps);
      if (!probe.keys().slice(seen).includes("108 down")) break;
    }
  } finally {
    probe.stop();
  }
  // The tap it took started a recording: the second's first toggle, so the tap while the
  // first held the key toggled nothing (it would have made this one a stop).
  await pages.indicator.waitFor("events['indicator-status'].length >= 1");
  assert.deepEqual(await pages.indicator.evaluate("events['indicator-status'].map((s) => s.phase)"), ["recording"]);
  assert.deepEqual(await pages.settings.invoke("get_hotkey"), { ok: true, value: "right_alt" });
});
