import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { track } from "./children.js";
import { RELEASE_PORT, sleep, startNestedProgram } from "./harness.js";
import { startStalledServer } from "./services.js";

// Quit while right Alt is being tapped on the keyboard and tasks are running (update checks
// held by a server that never answers, readiness checks and recordings of the taps): the
// program ends with 0 every time. PINDLE_QUIT_ROUNDS sets how many times (for a sanitizer
// build, PINDLE_EXECUTABLE names it).
const ROUNDS = Number(process.env.PINDLE_QUIT_ROUNDS ?? 3);
const RIGHT_ALT = "108";

// Right-Alt taps from the Xephyr's own keyboard until stopped.
function tapRightAlt(host) {
  const env = { ...process.env, DISPLAY: host };
  const id = execFileSync("xdotool", ["search", "--name", "Xephyr"], { env, encoding: "utf8" }).trim().split("\n")[0];
  const taps = track(spawn("xdotool", ["key", "--window", id, "--repeat", "1000", "--delay", "7", RIGHT_ALT], { env, stdio: "ignore" }));
  return { stop: () => taps.kill("SIGTERM") };
}

test("quit while right Alt is tapped and tasks run ends with 0 every time", { timeout: ROUNDS * 120000 }, async () => {
  const stalled = await startStalledServer(RELEASE_PORT);
  try {
    for (let round = 0; round < ROUNDS; round++) {
      const started = Date.now();
      const { host, program, pages, stop } = await startNestedProgram();
      console.log(`round ${round}: started in ${Date.now() - started} ms`);
      let taps;
      try {
        await pages.settings.invoke("set_secret", { name: "asr_api_key", value: "sk-e2e-quit" });
        await pages.settings.evaluate(
          `(() => { for (let i = 0; i < 8; i++) __pindleBridge.invoke("check_latest_release").catch(() => {}); })()`,
        );
        await pages.indicator.record(["indicator-status"]);
        taps = tapRightAlt(host.display);
        await pages.indicator.waitFor("events['indicator-status'].length >= 2");
        await sleep((round * 37) % 300);
        for (const page of Object.values(program.pages)) page.close();
        const quit = Date.now();
        program.child.kill("SIGTERM");
        const exited = await Promise.race([program.exited, sleep(60000).then(() => "still running")]);
        console.log(`round ${round}: ended ${Date.now() - quit} ms after the quit`);
        const sanitizer = /AddressSanitizer|LeakSanitizer|runtime error/.test(program.output.stderr);
        assert.deepEqual(exited, { code: 0, signal: null }, `round ${round}: ${program.output.stderr.slice(-3000)}`);
        assert.ok(!sanitizer, `round ${round}: ${program.output.stderr.slice(-3000)}`);
      } finally {
        taps?.stop();
        await stop();
      }
    }
  } finally {
    await stalled.stop();
    execFileSync("secret-tool", ["clear", "service", "roduzi.nortavi.pindlevoice", "account", "asr_api_key"]);
  }
});
