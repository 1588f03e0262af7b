// The trigger road in the real program, inside a Xephyr on a private Xvfb so that right Alt
// arrives as a real key: from sending the key (press and release; the toggle runs on the
// release) until the indicator window is mapped, as its page sees it become visible. Between
// triggers the tray's voice_cancel hides the indicator again, through a StatusNotifier host.
// Run inside a D-Bus session with an unlocked keyring:
//   node bench/trigger_road.mjs <pindle-voice> [triggers]
import { startProgram, waitForPages } from "../tests/e2e/harness.js";
import { pressRealKeys, startPulse, startTrayHost, startXServer } from "../tests/e2e/services.js";

const [executable, countText = "50"] = process.argv.slice(2);
const count = Number(countText);

const host = await startXServer("Xvfb", { screen: "1600x1000" });
const nested = await startXServer("Xephyr", { host: host.display, screen: "1280x800" });
const tray = await startTrayHost();
const pulse = await startPulse({ microphone: true });
const program = await startProgram({ executable, env: { DISPLAY: nested.display, PULSE_SERVER: pulse.address } });
const pages = await waitForPages(program);
const item = await tray.item();
const cancel = tray.menu(item).find((e) => e.label === "取消当前录音").id;
await pages.settings.invoke("set_secret", { name: "asr_api_key", value: "bench-key-0000" });
await pages.indicator.evaluate(`(async () => {
  globalThis.shown = [];
  globalThis.statuses = [];
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible") shown.push(Date.now());
  });
  await __pindleBridge.listen("indicator-status", () => statuses.push(Date.now()));
})()`);

const toMapped = [];
const toStatus = [];
for (let i = 0; i < count; i++) {
  const sent = Date.now();
  pressRealKeys(host.display, "108");
  await pages.indicator.waitFor(`shown.length > ${i} && statuses.length > ${i}`).catch(async (e) => {
    console.error(await pages.indicator.evaluate("JSON.stringify({ shown, statuses, v: document.visibilityState })"));
    throw e;
  });
  toMapped.push((await pages.indicator.evaluate(`shown[${i}]`)) - sent);
  toStatus.push((await pages.indicator.evaluate(`statuses[${i}]`)) - sent);
  tray.click(item, cancel);
  await pages.indicator.waitFor("document.visibilityState === 'hidden'");
}

await pages.settings.invoke("clear_secret", { name: "asr_api_key" });
await program.stop();
pulse.stop();
tray.stop();
nested.stop();
host.stop();

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const q = (p) => s[Math.min(s.length - 1, Math.ceil(p * s.length) - 1)];
  return `median ${q(0.5)} ms, p95 ${q(0.95)} ms, max ${s.at(-1)} ms`;
};
console.log(`triggers: ${count} (right Alt through Xephyr; each figure includes starting xdotool twice)`);
console.log(`key sent to indicator window mapped: ${stats(toMapped)}`);
console.log(`key sent to status in the indicator page: ${stats(toStatus)}`);
