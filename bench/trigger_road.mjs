// The trigger road in the real program, inside a Xephyr on a private Xvfb so that right Alt
// arrives as a real key. Keys go out over one open X connection (bench/x_keys.py), so no
// process is started per key. For each trigger, from the moment the key was sent (press and
// release together):
//   (a) until the X server maps the indicator window (MapNotify on the nested display),
//   (b) until the status is painted in the indicator page: the first animation frame whose
//       page shows the status text,
// and, as extra figures, until the status event reaches the page and until the page sees itself
// visible. (c) is the readiness check alone (bench/readiness_check_bench.cpp) against the same
// keyring and pulse server. Between triggers the tray's voice_cancel hides the indicator again,
// through a StatusNotifier host, so that every trigger is a start with its readiness check.
// Run inside a D-Bus session with an unlocked keyring:
//   node bench/trigger_road.mjs <pindle-voice> [triggers] [readiness_check_bench]
import { execFileSync, spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { startProgram, waitForPages } from "../tests/e2e/harness.js";
import { startPulse, startTrayHost, startXServer } from "../tests/e2e/services.js";

const [executable, countText = "50", readinessBench] = process.argv.slice(2);
const count = Number(countText);
const RIGHT_ALT = 108;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const host = await startXServer("Xvfb", { screen: "1600x1000" });
const nested = await startXServer("Xephyr", { host: host.display, screen: "1280x800" });
const tray = await startTrayHost();
const pulse = await startPulse({ microphone: true });
const program = await startProgram({ executable, env: { DISPLAY: nested.display, PULSE_SERVER: pulse.address } });
const pages = await waitForPages(program);
const item = await tray.item();
const cancel = tray.menu(item).find((e) => e.label === "取消当前录音").id;
await pages.settings.invoke("set_secret", { name: "asr_api_key", value: "bench-key-0000" });

// The key sender and map watcher, one process for the whole run.
const xephyr = execFileSync("xdotool", ["search", "--name", "Xephyr"], { env: { ...process.env, DISPLAY: host.display }, encoding: "utf8" })
  .trim()
  .split("\n")[0];
const sender = spawn("/usr/bin/python3", [new URL("./x_keys.py", import.meta.url).pathname, host.display, xephyr, nested.display], {
  stdio: ["pipe", "pipe", "inherit"],
});
const lines = [];
const waiting = [];
createInterface({ input: sender.stdout }).on("line", (line) => {
  lines.push(line);
  for (const w of waiting.splice(0)) w();
});
async function nextLine(prefix, after = 0) {
  for (;;) {
    const i = lines.findIndex((l, k) => k >= after && l.startsWith(prefix));
    if (i >= 0) return { index: i, words: lines[i].split(" ") };
    await new Promise((r) => waiting.push(r));
  }
}
await nextLine("ready");
await nextLine("watching");

// The page's clock in epoch milliseconds with sub-millisecond steps, as x_keys.py stamps.
await pages.indicator.evaluate(`(async () => {
  const now = () => performance.timeOrigin + performance.now();
  globalThis.road = { visible: [], statuses: [], painted: [] };
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible") road.visible.push(now());
  });
  await __pindleBridge.listen("indicator-status", (e) => {
    road.statuses.push(now());
    const frame = () => {
      if (document.body.innerText.includes(e.payload.message)) road.painted.push(now());
      else requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
})()`);
const skew = await pages.indicator.evaluate("performance.timeOrigin + performance.now() - Date.now()");

const figures = { mapped: [], visible: [], status: [], painted: [] };
for (let i = 0; i < count; i++) {
  const from = lines.length;
  sender.stdin.write(`key ${RIGHT_ALT}\n`);
  const sent = Number((await nextLine("sent", from)).words[1]);
  await pages.indicator.waitFor(`road.painted.length > ${i} && road.visible.length > ${i}`).catch(async (e) => {
    console.error(await pages.indicator.evaluate("JSON.stringify(road)"));
    throw e;
  });
  const mapped = Number((await nextLine("mapped", from)).words[2]);
  const road = await pages.indicator.evaluate(`({ v: road.visible[${i}], s: road.statuses[${i}], p: road.painted[${i}] })`);
  figures.mapped.push(mapped - sent);
  figures.visible.push(road.v - sent);
  figures.status.push(road.s - sent);
  figures.painted.push(road.p - sent);
  tray.click(item, cancel);
  await pages.indicator.waitFor("document.visibilityState === 'hidden'");
  await sleep(100);
}

// The readiness check alone, with the key still stored and the same pulse server.
let readiness = "";
if (readinessBench) {
  readiness = execFileSync(readinessBench, ["--benchmark_format=console"], {
    env: { ...process.env, PULSE_SERVER: pulse.address },
    encoding: "utf8",
  });
}

await pages.settings.invoke("clear_secret", { name: "asr_api_key" });
sender.kill("SIGTERM");
await program.stop();
pulse.stop();
tray.stop();
nested.stop();
host.stop();

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const q = (p) => s[Math.min(s.length - 1, Math.ceil(p * s.length) - 1)].toFixed(1);
  return `median ${q(0.5)} ms, p95 ${q(0.95)} ms, max ${s.at(-1).toFixed(1)} ms`;
};
console.log(`triggers: ${count} (right Alt through Xephyr, over one open X connection; page clock - Date.now(): ${skew.toFixed(1)} ms)`);
console.log(`(a) key sent to indicator window mapped:   ${stats(figures.mapped)}`);
console.log(`    key sent to status event in the page:  ${stats(figures.status)}`);
console.log(`    key sent to page visible:              ${stats(figures.visible)}`);
console.log(`(b) key sent to status painted in the page: ${stats(figures.painted)}`);
if (readiness) {
  const pick = (bench, name) =>
    readiness.split("\n").find((l) => l.startsWith(`${bench}/iterations:1/repeats:50/real_time_${name} `))?.trim().split(/\s+/).slice(1, 3).join(" ");
  const line = (bench) => `median ${pick(bench, "median")}, p95 ${pick(bench, "p95")}, mean ${pick(bench, "mean")}`;
  console.log(`(c) readiness check alone: ${line("BM_ReadinessCheck")}; ${readiness.split("\n")[0]}`);
  console.log(`    of which the key's status: ${line("BM_KeyStatus")}; the default source: ${line("BM_DefaultSource")}`);
}
