// How often, and at what cost, the indicator's frame is looked at to cut its window while no
// compositor runs: the real program on the X server of DISPLAY (one without a compositing
// manager, so that the cut is on), its indicator shown by a voice toggle, a debugger attached
// to its looks (each one a frame grabbed and scanned for its painted pixels). Prints the
// looks of `idle seconds` with the page at rest, then the time of each of the looks that
// `repaints` repaints of the page bring, then the looks of `animated seconds` in which the page
// repaints at every frame (as the level bars do while someone speaks). The times include two debugger stops each (some tens
// of microseconds), so they are upper bounds. Run with a session bus and an unlocked Secret
// Service, and gdb on the path:
//   node bench/indicator_looks.mjs <pindle-voice> [QT_SCALE_FACTOR] [idle seconds] [repaints] [animated seconds]
import { spawn } from "node:child_process";
import { writeFileSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { sleep, startProgram, waitForPages } from "../tests/e2e/harness.js";
import { pressKeys, startPulse } from "../tests/e2e/services.js";

const [executable, scale = "1", idleText = "5", repaintsText = "40", animatedText = "5"] = process.argv.slice(2);
const HOTKEY = "ctrl+shift+k";

// Counts and times PaintedShape::follow (the look) from its entry to its return; "mark"
// starts a new count.
const GDB_SCRIPT = `
import gdb, time
looks = []
class Return(gdb.FinishBreakpoint):
    def __init__(self, start):
        super().__init__(gdb.newest_frame(), internal=True)
        self.start = start
    def stop(self):
        looks.append(time.perf_counter() - self.start)
        return False
class Look(gdb.Breakpoint):
    def stop(self):
        start = time.perf_counter()
        Return(start)
        return False
Look("pindle::(anonymous namespace)::PaintedShape::follow")
class Report(gdb.Command):
    def __init__(self):
        super().__init__("report_looks", gdb.COMMAND_USER)
    def invoke(self, arg, from_tty):
        times = sorted(t * 1e6 for t in looks)
        median = times[len(times) // 2] if times else 0
        print("LOOKS %s %d median_us=%.0f min_us=%.0f max_us=%.0f" % (arg, len(times), median, times[0] if times else 0, times[-1] if times else 0), flush=True)
        looks.clear()
Report()
`;

const dir = mkdtempSync(join(tmpdir(), "pindle-looks-"));
writeFileSync(join(dir, "looks.py"), GDB_SCRIPT);
const pulse = await startPulse({ microphone: true });
const program = await startProgram({ executable, env: { PULSE_SERVER: pulse.address, QT_SCALE_FACTOR: scale } });
let gdb;
try {
  const pages = await waitForPages(program);
  await pages.settings.invoke("set_secret", { name: "asr_api_key", value: "sk-bench-looks" });
  await pages.settings.invoke("set_hotkey", { value: HOTKEY });
  pressKeys(HOTKEY);
  await pages.indicator.waitFor(`!!document.querySelector(".indicator-pill--recording")`);
  // Settled: the window mapped, its first frames cut.
  await sleep(2000);

  gdb = spawn("gdb", ["-q", "-nx", "-p", String(program.child.pid), "-ex", "set pagination off",
    "-ex", `source ${join(dir, "looks.py")}`, "-ex", "continue"], { stdio: ["pipe", "pipe", "pipe"] });
  let out = "";
  gdb.stdout.on("data", (d) => (out += d));
  gdb.stderr.on("data", (d) => (out += d));
  const report = async (label) => {
    gdb.kill("SIGINT");
    await sleep(500);
    gdb.stdin.write(`report_looks ${label}\ncontinue\n`);
    for (let i = 0; i < 100 && !out.includes(`LOOKS ${label}`); i++) await sleep(100);
    console.log(/LOOKS .*/.exec(out.slice(out.indexOf(`LOOKS ${label}`)))?.[0] ?? `no report: ${out}`);
  };
  for (let i = 0; i < 300 && !/Continuing\./.test(out); i++) await sleep(100);

  await sleep(Number(idleText) * 1000);
  await report("idle");

  // A colour change of the text repaints the page and leaves the pill's shape as it is.
  for (let i = 0; i < Number(repaintsText); i++) {
    await pages.indicator.evaluate(`document.querySelector(".indicator-text").style.color = "${i % 2 ? "#fff" : "#eee"}"`);
    await sleep(150);
  }
  await report("repaints");

  await pages.indicator.evaluate(`(() => {
    const text = document.querySelector(".indicator-text");
    const end = performance.now() + ${Number(animatedText) * 1000};
    const frame = (now) => {
      text.style.color = text.style.color === "rgb(255, 255, 255)" ? "#eee" : "#fff";
      if (now < end) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  })()`);
  await sleep(Number(animatedText) * 1000);
  await report("animated");
  gdb.kill("SIGINT");
  await sleep(500);
  gdb.stdin.write("detach\nquit\n");
  await new Promise((resolve) => gdb.once("exit", resolve));
  gdb = undefined;
  await pages.settings.invoke("clear_secret", { name: "asr_api_key" });
} finally {
  gdb?.kill("SIGKILL");
  await program.stop();
  await pulse.stop();
}
