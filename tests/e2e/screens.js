// What the X server shows: screen captures, colour arithmetic, a compositor and a backdrop of
// known colours, for checking the program's windows by their pixels.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { stopChild, track } from "./children.js";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A rectangle of the screen as 8-bit RGB, read with ImageMagick's `import`.
export function capture({ x, y, width, height }) {
  const bytes = execFileSync(
    "import",
    ["-window", "root", "-crop", `${width}x${height}+${x}+${y}`, "-depth", "8", "rgb:-"],
    { maxBuffer: 64 << 20 },
  );
  if (bytes.length !== width * height * 3) throw new Error(`capture gave ${bytes.length} bytes for ${width}x${height}`);
  return {
    x,
    y,
    width,
    height,
    // Colour of the pixel at screen position (sx, sy).
    at(sx, sy) {
      const px = Math.floor(sx) - x;
      const py = Math.floor(sy) - y;
      if (px < 0 || py < 0 || px >= width || py >= height) throw new Error(`(${sx}, ${sy}) is outside the capture`);
      const i = (py * width + px) * 3;
      return [bytes[i], bytes[i + 1], bytes[i + 2]];
    },
  };
}

// "#rgb", "#rrggbb" or "#rrggbbaa" as [r, g, b, alpha 0..1].
export function parseColour(text) {
  let hex = text.replace(/^#/, "");
  if (hex.length === 3) hex = [...hex].map((c) => c + c).join("");
  const n = (i) => parseInt(hex.slice(i, i + 2), 16);
  return [n(0), n(2), n(4), hex.length === 8 ? n(6) / 255 : 1];
}

// A colour (text or [r, g, b, a]) painted over an opaque backdrop: a * c + (1 - a) * backdrop.
export function over(colour, backdrop) {
  const [r, g, b, a] = typeof colour === "string" ? parseColour(colour) : colour;
  const [br, bg, bb] = typeof backdrop === "string" ? parseColour(backdrop) : backdrop;
  return [r, g, b].map((c, i) => a * c + (1 - a) * [br, bg, bb][i]);
}

// A colour drawn at the given opacity, as [r, g, b, a].
export function withOpacity(colour, opacity) {
  const [r, g, b, a] = parseColour(colour);
  return [r, g, b, a * opacity];
}

export function near(actual, expected, tolerance = 3) {
  return actual.every((c, i) => Math.abs(c - expected[i]) <= tolerance);
}

const show = (rgb) => `rgb(${rgb.map((c) => Math.round(c)).join(", ")})`;

// Whether the capture matches a probe: { at: [x, y], expected: rgb } for one pixel, or
// { somewhere: [left, top, right, bottom], expected: rgb } for at least one pixel of a rectangle.
function probeMiss(shot, { at, somewhere, expected, what }, tolerance) {
  if (at) {
    const actual = shot.at(...at);
    return near(actual, expected, tolerance) ? null : `${what} at (${at.join(", ")}): ${show(actual)}, expected ${show(expected)}`;
  }
  const [left, top, right, bottom] = somewhere.map(Math.floor);
  for (let y = top; y <= bottom; y++) for (let x = left; x <= right; x++) if (near(shot.at(x, y), expected, tolerance)) return null;
  return `${what}: no pixel of (${somewhere.join(", ")}) is ${show(expected)}`;
}

// Captures the region until every probe matches within the tolerance or the deadline passes;
// returns the mismatches of the last capture (none on success).
export async function waitForPixels(region, probes, { tolerance = 3, timeoutMs = 10000 } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const shot = capture(region);
    const misses = probes.map((p) => probeMiss(shot, p, tolerance)).filter((m) => m !== null);
    if (misses.length === 0 || Date.now() > deadline) return misses;
    await sleep(100);
  }
}

// A compositing manager, so that translucent windows blend with what lies beneath them.
// `stop()` resolves once it has ended.
export function startCompositor() {
  const child = track(spawn("xcompmgr", [], { stdio: "ignore" }));
  return {
    stop: () => stopChild(child),
  };
}

// Openbox, a window manager that composites nothing, once it manages the screen. One client
// watches the root window for that from before openbox connects until it manages, so that the
// display never loses its last client meanwhile: an X server then resets, and refuses the
// connection that comes during the reset.
export async function startWindowManager() {
  // Every property: one that is named before its atom exists is never reported.
  const spy = track(spawn("xprop", ["-root", "-spy"], { stdio: ["ignore", "pipe", "ignore"] }));
  let seen = "";
  spy.stdout.on("data", (d) => (seen += d));
  const child = track(spawn("openbox", ["--sm-disable"], { stdio: ["ignore", "ignore", "pipe"] }));
  let errors = "";
  child.stderr.on("data", (d) => (errors += d));
  const closed = new Promise((resolve) => child.once("close", resolve));
  try {
    for (let i = 0; !/_NET_SUPPORTING_WM_CHECK\(WINDOW\): window id #/.test(seen); i++) {
      if (child.exitCode !== null || spy.exitCode !== null || i > 200) {
        await stopChild(child);
        await closed;
        throw new Error(`openbox did not start (${child.exitCode === null ? "running" : `exit ${child.exitCode}`}): ${errors}`);
      }
      await sleep(50);
    }
  } finally {
    await stopChild(spy);
  }
  return {
    stop: () => stopChild(child),
  };
}

// An opaque window at (x, y) filled with the colours side by side, left to right, each taking
// an equal share of the width; it stays beneath the windows that are mapped after it.
export async function startBackdrop({ x, y, width, height, colours }) {
  const dir = mkdtempSync(join(tmpdir(), "pindle-backdrop-"));
  const image = join(dir, "backdrop.png");
  const share = width / colours.length;
  execFileSync("convert", [...colours.flatMap((c) => ["-size", `${share}x${height}`, `xc:${c}`]), "+append", image]);
  const child = track(spawn("display", ["-borderwidth", "0", "-geometry", `+${x}+${y}`, image], { stdio: "ignore" }));
  const region = { x, y, width, height };
  const probes = colours.map((c, i) => ({
    at: [x + Math.floor(share * i + share / 2), y + Math.floor(height / 2)],
    expected: parseColour(c).slice(0, 3),
    what: `backdrop colour ${c}`,
  }));
  const backdrop = {
    async stop() {
      await stopChild(child);
      rmSync(dir, { recursive: true, force: true });
    },
  };
  const misses = await waitForPixels(region, probes, { tolerance: 0, timeoutMs: 15000 });
  if (misses.length) {
    await backdrop.stop();
    throw new Error(`backdrop not shown: ${misses.join("; ")}`);
  }
  return backdrop;
}

// The one visible top-level window with this exact name, as an X window id.
export function visibleWindow(name) {
  const ids = execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", `^${name}$`], { timeout: 15000 })
    .toString()
    .trim()
    .split("\n");
  if (ids.length !== 1) throw new Error(`${ids.length} visible windows named ${name}`);
  return ids[0];
}

// The top-level windows of the program with process id `pid` on `display` (the process's own
// by default), the mapped ones only unless `all`, as [{ id, x, y, width, height }]: [] while it
// has none.
export function programWindows(pid, { display = process.env.DISPLAY, all = false } = {}) {
  const env = { ...process.env, DISPLAY: display };
  const x = (...args) => execFileSync(args[0], args.slice(1), { env, encoding: "utf8", timeout: 15000, stdio: ["ignore", "pipe", "ignore"] });
  let ids;
  try {
    ids = x("xdotool", "search", ...(all ? [] : ["--onlyvisible"]), "--pid", String(pid)).trim().split("\n").filter(Boolean);
  } catch {
    return []; // xdotool fails when it finds none
  }
  return ids.flatMap((id) => {
    let info;
    try {
      info = x("xwininfo", "-id", id);
    } catch {
      return []; // gone since the search
    }
    const field = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)[1]);
    return [{ id, x: field("Absolute upper-left X"), y: field("Absolute upper-left Y"), width: field("Width"), height: field("Height") }];
  });
}

// The first mapped window of the program that `match` accepts, once there is one; null if none
// comes before the deadline.
export async function waitForProgramWindow(pid, match, { display, timeoutMs = 10000 } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const found = programWindows(pid, { display }).find(match);
    if (found) return found;
    if (Date.now() > deadline) return null;
    await sleep(100);
  }
}

// The X window id of the indicator (190 x 120) of the program with process id `pid`, once it is
// mapped on `display`.
export async function indicatorWindow(pid, { display } = {}) {
  const found = await waitForProgramWindow(pid, (w) => w.width === 190 && w.height === 120, { display });
  if (!found) throw new Error("the indicator's window is not mapped");
  return found.id;
}

// Whether the window has a bounding shape of its own.
export function hasShape(id, { display = process.env.DISPLAY } = {}) {
  const info = execFileSync("xwininfo", ["-shape", "-id", id], { env: { ...process.env, DISPLAY: display }, encoding: "utf8", timeout: 15000 });
  return !info.includes("No window shape defined");
}

export function resizeWindow(id, width, height) {
  execFileSync("xdotool", ["windowsize", id, String(width), String(height)]);
}

export function focusWindow(id) {
  execFileSync("xdotool", ["windowfocus", "--sync", id], { timeout: 15000 });
}

// The text on the CLIPBOARD selection, or null while nobody offers one.
export function clipboardText() {
  try {
    return execFileSync("xclip", ["-o", "-selection", "clipboard", "-t", "UTF8_STRING"], {
      stdio: ["ignore", "pipe", "ignore"],
      timeout: 5000,
    }).toString();
  } catch {
    return null;
  }
}
