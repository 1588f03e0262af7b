// Start-up benchmark: time from start until both pages have loaded, and the memory (PSS) of
// the process tree at rest, for the real program and for two baselines of a bare Qt WebEngine
// program with the same two hidden windows: one loads two empty pages, the other the built
// front end (web/dist) at the program's own addresses, so that the second ratio shows what the
// program adds (tray, credential store, key grabs, context thread, commands). Run under an X
// server, with a session bus and an unlocked Secret Service for the program:
//   node bench/startup.mjs <pindle-voice> <bare_webengine> <web/dist> [runs]
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { connect, freePort } from "../tests/e2e/harness.js";

const [programPath, barePath, distPath, runsText = "5"] = process.argv.slice(2);
const runs = Number(runsText);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// PSS and the private dirty memory (heaps, stacks, written data) of one process, in kB. PSS
// shares the libraries' pages with every process that maps them, other programs on the machine
// included, so it falls while another Qt WebEngine program runs; private dirty memory does not.
function memory(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(text)?.[1] ?? 0);
    return { pss: field("Pss"), dirty: field("Private_Dirty") };
  } catch {
    return { pss: 0, dirty: 0 };
  }
}

function tree(root) {
  const parents = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // gone
    }
  }
  const all = [root];
  for (let i = 0; i < all.length; i++) for (const [pid, ppid] of parents) if (ppid === all[i]) all.push(pid);
  return all;
}

// CPU time (user + system, reaped children included) of the process tree, in ms: less moved
// than the wall clock by other work on the machine.
function cpuMs(root) {
  const tick = 10; // USER_HZ is 100 on Linux
  let ticks = 0;
  for (const pid of tree(root)) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      ticks += Number(f[11]) + Number(f[12]) + Number(f[13]) + Number(f[14]);
    } catch {
      // gone
    }
  }
  return ticks * tick;
}

async function measure(executable, args, urls, port) {
  const home = mkdtempSync(join(tmpdir(), "pindle-bench-"));
  const started = process.hrtime.bigint();
  const child = spawn(executable, args, {
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, "data"),
      XDG_CACHE_HOME: join(home, "cache"),
      QTWEBENGINE_CHROMIUM_FLAGS: "--no-sandbox --disable-gpu",
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    },
    stdio: "ignore",
  });
  const loaded = new Set();
  while (loaded.size < urls.length) {
    try {
      const list = await (await fetch(`http://127.0.0.1:${port}/json`)).json();
      for (const url of urls) {
        if (loaded.has(url)) continue;
        const entry = list.find((p) => p.url === url);
        if (!entry) continue;
        const page = await connect(entry.webSocketDebuggerUrl);
        const ready = await page.evaluate("document.readyState === 'complete'").catch(() => false);
        page.close();
        if (ready) loaded.add(url);
      }
    } catch {
      // not listening yet
    }
    if (loaded.size < urls.length) await sleep(10);
  }
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  const cpu = cpuMs(child.pid);
  await sleep(5000);
  const kb = { pss: 0, dirty: 0 };
  const pids = tree(child.pid);
  for (const pid of pids) {
    const m = memory(pid);
    kb.pss += m.pss;
    kb.dirty += m.dirty;
  }
  child.kill("SIGTERM");
  await new Promise((r) => child.on("exit", r));
  // The next start must not share pages with this one's helpers.
  for (let i = 0; i < 500 && pids.some((pid) => existsSync(`/proc/${pid}`)); i++) await sleep(10);
  return { ms, cpu, kb, processes: pids.length };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const OWN = ["pindle://localhost/index.html", "pindle://localhost/index.html?window=indicator"];
const EMPTY = ["bare://localhost/index.html", "bare://localhost/index.html?window=indicator"];
const subjects = [
  { name: "pindle-voice", executable: programPath, args: [], urls: OWN },
  { name: "bare, same pages", executable: barePath, args: [distPath], urls: OWN },
  { name: "bare, empty pages", executable: barePath, args: [], urls: EMPTY },
];
const results = new Map(subjects.map((s) => [s.name, []]));
for (let i = 0; i < runs; i++) {
  // A different order each run, so that no subject always follows the same one.
  for (let k = 0; k < subjects.length; k++) {
    const s = subjects[(i + k) % subjects.length];
    const r = await measure(s.executable, s.args, s.urls, await freePort());
    results.get(s.name).push(r);
    if (process.env.BENCH_VERBOSE)
      console.error(`${s.name}: ${r.ms.toFixed(0)} ms, CPU ${r.cpu} ms, ${r.processes} processes, PSS ${(r.kb.pss / 1024).toFixed(1)} MiB, private dirty ${(r.kb.dirty / 1024).toFixed(1)} MiB`);
  }
}
const rows = subjects.map(({ name }) => {
  const r = results.get(name);
  const mib = (key) => median(r.map((x) => x.kb[key])) / 1024;
  return {
    name,
    startMs: median(r.map((x) => x.ms)),
    cpuMs: median(r.map((x) => x.cpu)),
    pssMiB: mib("pss"),
    dirtyMiB: mib("dirty"),
  };
});
console.log(`runs: ${runs} (medians)`);
for (const r of rows) {
  console.log(`${r.name.padEnd(20)} start to both pages loaded ${r.startMs.toFixed(0)} ms (CPU ${r.cpuMs.toFixed(0)} ms), at rest PSS ${r.pssMiB.toFixed(1)} MiB, private dirty ${r.dirtyMiB.toFixed(1)} MiB`);
}
const [p, same, empty] = rows;
for (const b of [same, empty]) {
  const ratio = (key) => (p[key] / b[key]).toFixed(2);
  console.log(`ratio to ${b.name.padEnd(18)} start ${ratio("startMs")} (CPU ${ratio("cpuMs")}), memory PSS ${ratio("pssMiB")}, private dirty ${ratio("dirtyMiB")}`);
}
