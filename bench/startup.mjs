// Start-up benchmark: time from start until both pages have loaded, and the memory (PSS) of
// the process tree at rest, for the real program and for a bare Qt WebEngine program that
// loads two empty pages the same way. Run under an X server:
//   node bench/startup.mjs <pindle-voice> <bare_webengine> [runs]
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { connect, freePort } from "../tests/e2e/harness.js";

const [programPath, barePath, runsText = "5"] = process.argv.slice(2);
const runs = Number(runsText);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function pss(pid) {
  try {
    const m = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8").match(/^Pss:\s+(\d+) kB/m);
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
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

async function measure(executable, urls, port) {
  const home = mkdtempSync(join(tmpdir(), "pindle-bench-"));
  const started = process.hrtime.bigint();
  const child = spawn(executable, [], {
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
  await sleep(5000);
  const kb = tree(child.pid).reduce((sum, pid) => sum + pss(pid), 0);
  child.kill("SIGTERM");
  await new Promise((r) => child.on("exit", r));
  return { ms, kb };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const results = { program: [], bare: [] };
for (let i = 0; i < runs; i++) {
  results.program.push(
    await measure(programPath, ["pindle://localhost/index.html", "pindle://localhost/index.html?window=indicator"], await freePort()),
  );
  results.bare.push(
    await measure(barePath, ["bare://localhost/index.html", "bare://localhost/index.html?window=indicator"], await freePort()),
  );
}
const row = (name, r) => ({ name, startMs: median(r.map((x) => x.ms)), pssMiB: median(r.map((x) => x.kb)) / 1024 });
const p = row("pindle-voice", results.program);
const b = row("bare Qt WebEngine", results.bare);
console.log(`runs: ${runs} (medians)`);
for (const r of [p, b]) console.log(`${r.name.padEnd(20)} start to both pages loaded ${r.startMs.toFixed(0)} ms, PSS at rest ${r.pssMiB.toFixed(1)} MiB`);
console.log(`ratio                start ${(p.startMs / b.startMs).toFixed(2)}, memory ${(p.pssMiB / b.pssMiB).toFixed(2)}`);
