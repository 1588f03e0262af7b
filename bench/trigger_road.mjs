// The trigger road in the real program: from a press of the trigger key (a global shortcut,
// sent to the X server with xdotool) until the indicator page has received the new status,
// which the native side emits right before it places and shows the indicator window.
// Run under an X server, inside a D-Bus session with an unlocked keyring:
//   node bench/trigger_road.mjs <pindle-voice> [triggers]
import { execFileSync } from "node:child_process";
import { startProgram, waitForPages } from "../tests/e2e/harness.js";
import { startPulse } from "../tests/e2e/services.js";

const [executable, countText = "50"] = process.argv.slice(2);
const count = Number(countText);

const pulse = await startPulse({ microphone: true });
const program = await startProgram({ executable, env: { PULSE_SERVER: pulse.address } });
const pages = await waitForPages(program);
await pages.settings.invoke("set_secret", { name: "asr_api_key", value: "bench-key-0000" });
await pages.settings.invoke("set_hotkey", { value: "ctrl+shift+k" });
await pages.indicator.evaluate(`(async () => {
  globalThis.arrivals = [];
  await __pindleBridge.listen("indicator-status", () => arrivals.push(Date.now()));
})()`);

const latencies = [];
let mappedMs;
for (let i = 0; i < count; i++) {
  const sent = Date.now();
  execFileSync("xdotool", ["key", "ctrl+shift+k"]);
  await pages.indicator.waitFor(`arrivals.length > ${i}`);
  latencies.push((await pages.indicator.evaluate(`arrivals[${i}]`)) - sent);
  if (i === 0) {
    await pages.indicator.waitFor("document.visibilityState === 'visible'");
    mappedMs = Date.now() - sent;
  }
}
// The cost of starting xdotool itself, which the figures above include.
const spawnStart = Date.now();
for (let i = 0; i < 10; i++) execFileSync("xdotool", ["getmouselocation"]);
const spawnMs = (Date.now() - spawnStart) / 10;

await pages.settings.invoke("clear_secret", { name: "asr_api_key" });
await program.stop();
pulse.stop();

const sorted = [...latencies].sort((a, b) => a - b);
const pick = (q) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
console.log(`triggers: ${count}`);
console.log(`key press to status in the indicator page: median ${pick(0.5)} ms, p95 ${pick(0.95)} ms, max ${sorted.at(-1)} ms`);
console.log(`first trigger to the indicator window shown: ${mappedMs} ms`);
console.log(`(each figure includes starting xdotool: about ${spawnMs.toFixed(1)} ms)`);
