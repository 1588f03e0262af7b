import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { RELEASE_PORT, sleep, startProgram, waitForPages } from "./harness.js";
import { pressKeys, startPulse, startStalledServer, startTrayHost } from "./services.js";

const CHECKS = 16;
const TRIGGER = "ctrl+shift+k";
let stalled;
let tray;
let pulse;
let program;
let pages;
let item;

// Starts update checks from the settings page without waiting for them, then waits until
// every one is blocked on the stalled server.
async function stallChecks(count) {
  const before = stalled.open();
  await pages.settings.evaluate(`(() => {
    globalThis.checks ??= [];
    for (let i = 0; i < ${count}; i++) checks.push(__pindleBridge.invoke("check_latest_release").catch((e) => e));
  })()`);
  const deadline = Date.now() + 10000;
  while (stalled.open() < before + count && Date.now() < deadline) await sleep(50);
  return stalled.open() - before;
}

const clearWithSecretTool = () =>
  execFileSync("secret-tool", ["clear", "service", "roduzi.nortavi.pindlevoice", "account", "asr_api_key"]);

// One trigger, and what it gave: a start, a stop, or the reason sent with "setup-required".
async function trigger() {
  const counts = await pages.settings.evaluate("[road.setup.length, road.status.length]");
  pressKeys(TRIGGER);
  await pages.settings.waitFor(`road.setup.length > ${counts[0]} || road.status.length > ${counts[1]}`);
  await sleep(300); // nothing else may follow
  const [setup, status] = await pages.settings.evaluate("[road.setup, road.status]");
  assert.equal(setup.length + status.length, counts[0] + counts[1] + 1, "one answer per trigger");
  return setup.length > counts[0] ? setup.at(-1).payload : status.at(-1).payload.phase;
}

before(async () => {
  stalled = await startStalledServer(RELEASE_PORT);
  tray = await startTrayHost();
  pulse = await startPulse({ microphone: true });
  program = await startProgram({ env: { PULSE_SERVER: pulse.address } });
  pages = await waitForPages(program);
  item = await tray.item();
  await pages.settings.invoke("clear_secret", { name: "asr_api_key" });
  assert.deepEqual(await pages.settings.invoke("set_hotkey", { value: TRIGGER }), { ok: true, value: TRIGGER });
  await pages.settings.evaluate(`(async () => {
    globalThis.road = { setup: [], status: [], visible: [] };
    document.addEventListener("visibilitychange", () => {
      if (document.visibilityState === "visible") road.visible.push(Date.now());
    });
    await __pindleBridge.listen("setup-required", (e) => road.setup.push({ at: Date.now(), payload: e.payload }));
    await __pindleBridge.listen("indicator-status", (e) => road.status.push({ at: Date.now(), payload: e.payload }));
  })()`);
});

after(async () => {
  await pages?.settings.invoke("clear_secret", { name: "asr_api_key" }).catch(() => {});
  await pages?.settings.invoke("set_hotkey", { value: "right_alt" }).catch(() => {});
  await program?.stop();
  await stalled?.stop();
  pulse?.stop();
  tray?.stop();
});

test("with 16 update checks stalled, a trigger without a key still shows the settings window at once", async () => {
  const s = pages.settings;
  assert.equal(await stallChecks(CHECKS), CHECKS, "every update check runs at once");
  assert.equal(await s.evaluate("document.visibilityState"), "hidden");
  const sent = Date.now();
  pressKeys(TRIGGER);
  // Well inside the checks' 20 s time-out, which a trigger queued behind them would wait for.
  await s.waitFor("road.setup.length === 1 && document.visibilityState === 'visible'", 5000);
  const [setup, visible] = await s.evaluate("[road.setup[0], road.visible[0]]");
  assert.equal(setup.payload, "请先填写 ASR API Key");
  console.log(`trigger to "setup-required": ${setup.at - sent} ms, to the settings page visible: ${visible - sent} ms, with ${stalled.open()} checks stalled`);
  assert.equal(stalled.open(), CHECKS, "the checks are still waiting");
});

test("every trigger asks again: a key cleared by another program, a monitor as default source, a restarted pulse server", async () => {
  const s = pages.settings;
  assert.deepEqual(await s.invoke("set_secret", { name: "asr_api_key", value: "sk-e2e-readiness" }), { ok: true, value: null });
  assert.equal(await trigger(), "recording");
  assert.equal(await trigger(), "copied");

  clearWithSecretTool();
  assert.equal(await trigger(), "请先填写 ASR API Key");

  assert.deepEqual(await s.invoke("set_secret", { name: "asr_api_key", value: "sk-e2e-readiness" }), { ok: true, value: null });
  pulse.pactl("set-default-source", "null.monitor");
  assert.equal(await trigger(), "没有可用麦克风");

  await pulse.kill();
  assert.equal(await trigger(), "没有可用麦克风");
  await pulse.restart({ microphone: true });
  assert.equal(await trigger(), "recording");
  assert.equal(await trigger(), "copied");

  await pulse.restart({ microphone: false });
  assert.equal(await trigger(), "没有可用麦克风");
  pulse.pactl("load-module", "module-null-source", "source_name=mic");
  pulse.pactl("set-default-source", "mic");
  assert.equal(await trigger(), "recording");
  assert.equal(await trigger(), "copied");
});

test("退出 ends the process with 0 while update checks are stalled", async () => {
  assert.equal(await stallChecks(CHECKS), CHECKS);
  const quit = tray.menu(item).find((e) => e.label === "退出").id;
  tray.click(item, quit);
  const exited = await Promise.race([program.exited, sleep(10000).then(() => "still running")]);
  assert.deepEqual(exited, { code: 0, signal: null });
  pages = undefined;
});
