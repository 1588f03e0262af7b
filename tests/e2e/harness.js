// Starts the real program under the test's X display with remote debugging on loopback and
// drives its pages over the DevTools protocol.
import { spawn } from "node:child_process";
import { createServer } from "node:net";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import WebSocket from "ws";
import { stopChild, track } from "./children.js";
import { startPulse, startXServer } from "./services.js";

export const EXECUTABLE = process.env.PINDLE_EXECUTABLE;

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The test build points the release service at a loopback port, which CTest passes on.
export const RELEASE_PORT = Number(/:(\d+)$/.exec(process.env.PINDLE_RELEASE_HOST ?? "")?.[1] ?? 18431);

// A loopback port that nothing listens on now.
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export async function startProgram({ env = {}, home, executable = EXECUTABLE, args = [] } = {}) {
  const port = await freePort();
  const dir = home ?? mkdtempSync(join(tmpdir(), "pindle-home-"));
  const child = track(spawn(executable, args, {
    env: {
      ...process.env,
      HOME: dir,
      XDG_DATA_HOME: join(dir, ".local/share"),
      XDG_CONFIG_HOME: join(dir, ".config"),
      XDG_CACHE_HOME: join(dir, ".cache"),
      QTWEBENGINE_CHROMIUM_FLAGS: "--no-sandbox --disable-gpu",
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
      ...env,
    },
    stdio: ["ignore", "pipe", "pipe"],
  }));
  const output = { stdout: "", stderr: "" };
  child.stdout.on("data", (d) => (output.stdout += d));
  child.stderr.on("data", (d) => (output.stderr += d));
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  const program = { child, port, home: dir, output, exited, pages: {} };
  program.stop = async () => {
    for (const page of Object.values(program.pages)) page.close();
    await stopChild(child);
    return exited;
  };
  return program;
}

// Waits until both windows' pages are listed and have run their script.
export async function waitForPages(program, labels = ["settings", "indicator"], timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  const want = { settings: "pindle://localhost/index.html", indicator: "pindle://localhost/index.html?window=indicator" };
  while (Date.now() < deadline) {
    try {
      const list = await (await fetch(`http://127.0.0.1:${program.port}/json`)).json();
      const found = {};
      for (const label of labels) {
        const entry = list.find((p) => p.type === "page" && p.url === want[label]);
        if (entry) found[label] = entry;
      }
      if (Object.keys(found).length === labels.length) {
        for (const label of labels) {
          if (!program.pages[label]) program.pages[label] = await connect(found[label].webSocketDebuggerUrl);
          await program.pages[label].waitFor("globalThis.__pindleBridge !== undefined && document.readyState === 'complete'");
        }
        return program.pages;
      }
    } catch {
      // not listening yet
    }
    if (program.child.exitCode !== null) throw new Error(`program exited: ${program.output.stderr}`);
    await sleep(200);
  }
  throw new Error("pages did not load");
}

export async function connect(url) {
  const ws = new WebSocket(url, { perMessageDeflate: false });
  await new Promise((resolve, reject) => {
    ws.once("open", resolve);
    ws.once("error", reject);
  });
  let id = 0;
  const pending = new Map();
  const listeners = [];
  // Calls still waiting when the page goes away fail instead of hanging.
  ws.on("close", () => {
    for (const { reject } of pending.values()) reject(new Error("the page's connection closed"));
    pending.clear();
  });
  ws.on("message", (data) => {
    const msg = JSON.parse(data);
    if (msg.id && pending.has(msg.id)) {
      const { resolve, reject } = pending.get(msg.id);
      pending.delete(msg.id);
      if (msg.error) reject(new Error(msg.error.message));
      else resolve(msg.result);
    } else if (msg.method) {
      for (const l of listeners) l(msg);
    }
  });
  const page = {
    send(method, params = {}) {
      const mid = ++id;
      ws.send(JSON.stringify({ id: mid, method, params }));
      return new Promise((resolve, reject) => pending.set(mid, { resolve, reject }));
    },
    on(fn) {
      listeners.push(fn);
    },
    // Evaluates an expression in the page, awaiting promises; returns its value or throws with
    // what it threw.
    async evaluate(expression) {
      const r = await page.send("Runtime.evaluate", { expression, awaitPromise: true, returnByValue: true });
      if (r.exceptionDetails) {
        const value = r.exceptionDetails.exception?.value;
        const err = new Error(typeof value === "string" ? value : r.exceptionDetails.text);
        err.rejection = value;
        throw err;
      }
      return r.result.value;
    },
    // Calls a command through the page's own bridge: { ok, value }.
    async invoke(cmd, args = {}) {
      return page.evaluate(
        `__pindleBridge.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)}).then((value) => ({ ok: true, value }), (value) => ({ ok: false, value }))`,
      );
    },
    // Subscribes the page to the events; their payloads gather in globalThis.events[name].
    async record(names) {
      await page.evaluate(`(async () => {
        globalThis.events = {};
        for (const name of ${JSON.stringify(names)}) {
          events[name] = [];
          await __pindleBridge.listen(name, (e) => events[name].push(e.payload));
        }
      })()`);
    },
    // The payloads of one recorded event, once at least `count` have arrived.
    async recorded(name, count) {
      await page.waitFor(`(globalThis.events?.[${JSON.stringify(name)}]?.length ?? 0) >= ${count}`);
      return page.evaluate(`events[${JSON.stringify(name)}]`);
    },
    async waitFor(expression, timeoutMs = 15000) {
      const deadline = Date.now() + timeoutMs;
      while (Date.now() < deadline) {
        try {
          if (await page.evaluate(expression)) return;
        } catch {
          // page still loading
        }
        await sleep(100);
      }
      throw new Error(`timed out waiting for ${expression}`);
    },
    close() {
      ws.close();
    },
  };
  return page;
}

// The program inside a Xephyr shown on a private Xvfb, with a microphone: keys sent to the
// Xephyr window on `host` reach the program as real input, keys sent to `nested` as injected.
// `desktop(display, keep)` starts what the nested display runs before the program (a window
// manager, other windows), passing each part to `keep` as it starts, to be stopped with the
// rest. `startAnother()` starts another instance on the same display and microphone, stopped
// by the caller.
export async function startNestedProgram({ desktop = async () => {} } = {}) {
  const started = [];
  const stop = async () => {
    for (const part of started.reverse()) await part.stop();
  };
  try {
    const host = await startXServer("Xvfb", { screen: "1600x1000" });
    started.push(host);
    const nested = await startXServer("Xephyr", { host: host.display, screen: "1280x800" });
    started.push(nested);
    await desktop(nested.display, (part) => started.push(part));
    const pulse = await startPulse({ microphone: true });
    started.push(pulse);
    // An instance on the nested display with the microphone, once its pages have loaded;
    // stopped again if they do not.
    const launch = async () => {
      const instance = await startProgram({ env: { DISPLAY: nested.display, PULSE_SERVER: pulse.address } });
      try {
        await waitForPages(instance);
      } catch (error) {
        await instance.stop();
        throw error;
      }
      return instance;
    };
    const program = await launch();
    started.push(program);
    return { host, nested, program, pages: program.pages, stop, startAnother: launch };
  } catch (error) {
    await stop();
    throw error;
  }
}
