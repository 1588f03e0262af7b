// Real services for the end-to-end tests: a private pulse server and keys sent to the X server.
import { execFileSync, spawn } from "node:child_process";
import { connect, createServer } from "node:net";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { stopChild, track } from "./children.js";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A pulse server on a private socket; with `microphone` its default source is a null source
// named "mic", otherwise only the null sink's monitor exists (no microphone). `kill` ends the
// server and `restart` starts a new one on the same socket, as after a crash of the server.
export async function startPulse({ microphone = true } = {}) {
  const dir = mkdtempSync(join(tmpdir(), "pindle-pulse-"));
  const address = `unix:${dir}/native`;
  const env = { ...process.env, HOME: dir, PULSE_RUNTIME_PATH: dir, XDG_RUNTIME_DIR: dir };
  // Off any session bus (also one autolaunched through the X display): a second server on one
  // bus finds the bus name taken and quits.
  delete env.DBUS_SESSION_BUS_ADDRESS;
  delete env.DISPLAY;
  const pactl = (...args) => execFileSync("pactl", ["-s", address, ...args], { env, stdio: "pipe" });
  let server;
  const start = async (withMicrophone) => {
    server = track(spawn(
      "pulseaudio",
      ["-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes", "--use-pid-file=no",
       `--load=module-native-protocol-unix auth-anonymous=1 socket=${dir}/native`, "--load=module-null-sink"],
      { env, stdio: "ignore" },
    ));
    for (let i = 0; ; i++) {
      try {
        pactl("info");
        break;
      } catch (e) {
        if (i > 100) throw new Error("pulseaudio did not start");
        await sleep(50);
      }
    }
    if (withMicrophone) {
      pactl("load-module", "module-null-source", "source_name=mic");
      pactl("set-default-source", "mic");
    }
  };
  const kill = () => stopChild(server, "SIGKILL");
  await start(microphone);
  return {
    address,
    pactl,
    kill,
    async restart({ microphone: withMicrophone = microphone } = {}) {
      await kill();
      await start(withMicrophone);
    },
    // Resolves once the server has ended.
    stop() {
      const exited = stopChild(server);
      rmSync(dir, { recursive: true, force: true });
      return exited;
    },
  };
}

// Sends keys to the X server of the test (XTEST events, as xdotool makes them).
export function pressKeys(...keys) {
  execFileSync("xdotool", ["key", "--clearmodifiers", ...keys]);
}

// The StatusNotifier tray host of tray_host.py, on the session bus of the test.
export async function startTrayHost() {
  const { spawn: spawnChild, execFileSync: run } = await import("node:child_process");
  const { mkdtempSync: mkdtemp, readFileSync: read, existsSync: exists } = await import("node:fs");
  const dir = mkdtemp(join(tmpdir(), "pindle-tray-"));
  const file = join(dir, "items");
  const script = new URL("./tray_host.py", import.meta.url).pathname;
  const host = track(spawnChild("/usr/bin/python3", [script, "serve", file], { stdio: ["ignore", "pipe", "inherit"] }));
  await new Promise((resolve, reject) => {
    host.stdout.once("data", resolve);
    host.once("exit", () => reject(new Error("tray host did not start")));
  });
  const tool = (...args) => run("/usr/bin/python3", [script, ...args], { encoding: "utf8" });
  return {
    // The names of the items registered so far, oldest first.
    items: () => (exists(file) ? read(file, "utf8").trim().split("\n").filter(Boolean) : []),
    // The last item registered, once there are more than `known`.
    async item(known = 0) {
      for (let i = 0; i < 300; i++) {
        const names = this.items();
        if (names.length > known) return names.at(-1);
        await sleep(50);
      }
      throw new Error("no tray item registered");
    },
    properties: (name) => JSON.parse(tool("item", name)),
    menu: (name) => JSON.parse(tool("menu", name)),
    click: (name, id) => tool("click", name, String(id)),
    stop() {
      const exited = stopChild(host);
      rmSync(dir, { recursive: true, force: true });
      return exited;
    },
  };
}

// A release service on loopback that answers the latest-release query with `body`.
export async function startReleaseServer(port, respond) {
  const { createServer } = await import("node:http");
  const requests = [];
  const server = createServer((req, res) => {
    requests.push(req.url);
    const { status = 200, type = "application/json", body = "" } = respond(req);
    res.writeHead(status, { "content-type": type });
    res.end(body);
  });
  await new Promise((resolve) => server.listen(port, "127.0.0.1", resolve));
  return { requests, stop: () => new Promise((resolve) => server.close(resolve)) };
}

// An X server on a free display, ready once it accepts clients; with `host`, a Xephyr shown on
// that display. Keys sent to the Xephyr window arrive inside it from its own keyboard, as a
// person's would; keys sent with XTEST on the nested display itself are injected.
export async function startXServer(program, { host, screen = "1280x800" } = {}) {
  const args = ["-displayfd", "3", "-nolisten", "tcp", "-screen"];
  args.push(program === "Xvfb" ? "0" : screen);
  if (program === "Xvfb") args.push(`${screen}x24`);
  const env = { ...process.env };
  if (host) env.DISPLAY = host;
  const server = track(spawn(program, args, { env, stdio: ["ignore", "ignore", "ignore", "pipe"] }));
  const display = await new Promise((resolve, reject) => {
    let text = "";
    server.stdio[3].on("data", (d) => {
      text += d;
      if (text.includes("\n")) resolve(`:${text.trim()}`);
    });
    server.once("exit", () => reject(new Error(`${program} did not start`)));
  });
  return {
    display,
    stop: () => stopChild(server),
  };
}

// Keys as a person presses them: sent to the Xephyr window on its host display.
export function pressRealKeys(host, ...keys) {
  const id = execFileSync("xdotool", ["search", "--name", "Xephyr"], { env: { ...process.env, DISPLAY: host }, encoding: "utf8" })
    .trim()
    .split("\n")[0];
  execFileSync("xdotool", ["key", "--window", id, ...keys], { env: { ...process.env, DISPLAY: host } });
}

// Keys injected on the given display (XTEST).
export function injectKeys(display, ...keys) {
  execFileSync("xdotool", ["key", ...keys], { env: { ...process.env, DISPLAY: display } });
}

// xdotool commands as a person types them, chained in one run: every key, keydown and keyup
// goes to the Xephyr window on its host display; "sleep" and the like pass unchanged.
export function typeRealKeys(host, commands) {
  const env = { ...process.env, DISPLAY: host };
  const id = execFileSync("xdotool", ["search", "--name", "Xephyr"], { env, encoding: "utf8" }).trim().split("\n")[0];
  const args = commands.flatMap((word) => (["key", "keydown", "keyup"].includes(word) ? [word, "--window", id] : [word]));
  execFileSync("xdotool", args, { env });
}

// A window of another client (xev) on `display`, given the keyboard focus; `keys()` lists the
// key events it received as "<keycode> down" or "<keycode> up", `focusChanges()` the focus
// leaving or coming back after it was given, as "out <mode>" or "in <mode>".
export async function startKeyProbe(display) {
  const env = { ...process.env, DISPLAY: display };
  const name = `pindle-key-probe-${process.pid}`;
  const xev = track(spawn("stdbuf", ["-oL", "xev", "-event", "keyboard", "-event", "focus", "-name", name], { env, stdio: ["ignore", "pipe", "ignore"] }));
  let text = "";
  xev.stdout.on("data", (d) => (text += d));
  let id = "";
  for (let i = 0; !id; i++) {
    try {
      id = execFileSync("xdotool", ["search", "--name", name], { env, encoding: "utf8" }).trim().split("\n")[0];
    } catch {
      if (i > 100) throw new Error("xev did not start");
      await sleep(50);
    }
  }
  execFileSync("xdotool", ["windowfocus", "--sync", id], { env });
  // The focus given above, once xev has written it.
  for (let i = 0; !/^FocusIn event/m.test(text); i++) {
    if (i > 100) throw new Error("xev never had the focus");
    await sleep(50);
  }
  const focused = text.length;
  const focusChanges = () =>
    [...text.slice(focused).matchAll(/^Focus(In|Out) event.*\n\s*mode (\w+)/gm)].map((m) => `${m[1].toLowerCase()} ${m[2]}`);
  const keys = () =>
    [...text.matchAll(/^(KeyPress|KeyRelease) event.*\n.*\n\s*state \S+, keycode (\d+)/gm)].map(
      (m) => `${m[2]} ${m[1] === "KeyPress" ? "down" : "up"}`,
    );
  return {
    keys,
    focusChanges,
    // Waits until the probe has received `event`, e.g. "56 up", `count` times in all.
    async waitFor(event, count = 1, timeoutMs = 10000) {
      const deadline = Date.now() + timeoutMs;
      const received = () => keys().filter((k) => k === event).length;
      while (received() < count) {
        if (Date.now() > deadline) throw new Error(`the probe never received ${event}${count > 1 ? ` ${count} times` : ""}: ${keys()}`);
        await sleep(50);
      }
    },
    stop: () => xev.kill("SIGTERM"),
  };
}

// A release service on loopback that accepts every connection and never answers: each update
// check then blocks its task until the check's own time-out. `open()` counts the connections.
export async function startStalledServer(port) {
  const sockets = new Set();
  const server = createServer((socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
    socket.on("error", () => {});
  });
  await new Promise((resolve) => server.listen(port, "127.0.0.1", resolve));
  return {
    open: () => sockets.size,
    stop() {
      for (const s of sockets) s.destroy();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

// A weston compositor on its headless backend (drawn by pixman: no GPU) in a runtime directory
// of its own; with `xwayland`, also an X display, whose XWayland server weston starts for the
// first X client and ends with itself. `env` is what a client of this session gets:
// XDG_RUNTIME_DIR, WAYLAND_DISPLAY and, with XWayland, DISPLAY.
export async function startWeston({ xwayland = false } = {}) {
  const dir = mkdtempSync(join(tmpdir(), "pindle-weston-"));
  const log = join(dir, "weston.log");
  const socket = "wayland-pindle";
  // No on-screen keyboard: the shell's panel is then weston's only client of its own.
  writeFileSync(join(dir, "weston.ini"), "[input-method]\npath=\n");
  // XWayland's socket goes where X servers put theirs, a directory Xvfb makes but weston does not.
  if (xwayland && !existsSync("/tmp/.X11-unix")) {
    mkdirSync("/tmp/.X11-unix");
    chmodSync("/tmp/.X11-unix", 0o1777);
  }
  const args = ["--backend=headless-backend.so", "--use-pixman", `--socket=${socket}`, "--idle-time=0",
    `--config=${join(dir, "weston.ini")}`, `--log=${log}`];
  if (xwayland) args.push("--xwayland");
  const env = { ...process.env, XDG_RUNTIME_DIR: dir };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const server = track(spawn("weston", args, { env, stdio: "ignore" }));
  const stop = () => stopChild(server).then(() => rmSync(dir, { recursive: true, force: true }));
  const accepts = () => new Promise((resolve) => {
    const client = connect(join(dir, socket), () => (client.destroy(), resolve(true)));
    client.once("error", () => resolve(false));
  });
  // Ready once its socket accepts and, with XWayland, it has logged the X display.
  let display;
  for (let i = 0; ; i++) {
    if (server.exitCode !== null || i > 200) {
      await stop();
      throw new Error(`weston did not start: ${existsSync(log) ? readFileSync(log, "utf8") : ""}`);
    }
    display = xwayland ? /xserver listening on display (:\d+)/.exec(existsSync(log) ? readFileSync(log, "utf8") : "")?.[1] : "";
    if (display !== undefined && (await accepts())) break;
    await sleep(50);
  }
  const session = { XDG_RUNTIME_DIR: dir, WAYLAND_DISPLAY: socket };
  if (xwayland) session.DISPLAY = display;
  return { env: session, display, stop };
}
