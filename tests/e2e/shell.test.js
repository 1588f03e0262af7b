import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { track } from "./children.js";
import { EXECUTABLE, startProgram, waitForPages } from "./harness.js";
import { startPulse, startTrayHost, startWeston } from "./services.js";
import { hasShape, indicatorWindow, programWindows, visibleWindow } from "./screens.js";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// A 1 x 1 PNG on disk, for a page that tries to show a local file.
const files = mkdtempSync(join(tmpdir(), "pindle-local-"));
const PNG = join(files, "dot.png");
writeFileSync(
  PNG,
  Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==", "base64"),
);

let tray;
let program;
let pages;
let item;

before(async () => {
  tray = await startTrayHost();
  program = await startProgram();
  pages = await waitForPages(program);
  item = await tray.item();
});

after(async () => {
  await program.stop();
  tray.stop();
});

// What a page gets for an address: "loaded:<text>" or how it was refused.
const xhr = (url) => `new Promise((resolve) => {
  const x = new XMLHttpRequest();
  x.onload = () => resolve("loaded:" + x.responseText.slice(0, 40));
  x.onerror = () => resolve("error");
  try { x.open("GET", ${JSON.stringify(url)}); x.send(); } catch (e) { resolve("threw:" + e.name); }
})`;
const image = (url) => `new Promise((resolve) => {
  const i = new Image();
  i.onload = () => resolve("loaded:" + i.naturalWidth);
  i.onerror = () => resolve("error");
  i.src = ${JSON.stringify(url)};
})`;
const fetched = (url) => `fetch(${JSON.stringify(url)}).then((r) => r.text()).then((t) => "loaded:" + t.slice(0, 40), (e) => "rejected:" + e.name)`;

test("the pages read no local file, while their own files still load", async () => {
  for (const page of [pages.settings, pages.indicator]) {
    for (const probe of [xhr("file:///etc/hostname"), fetched("file:///etc/hostname"), image(`file://${PNG}`)]) {
      const got = await page.evaluate(probe);
      assert.ok(!got.startsWith("loaded"), `${probe}: ${got}`);
    }
    assert.match(await page.evaluate(xhr("/index.html")), /^loaded:<!doctype html>/i);
    assert.match(await page.evaluate(xhr("pindle://localhost/favicon.svg")), /^loaded:<svg/);
    assert.match(await page.evaluate(image("/favicon.svg")), /^loaded:\d+$/);
    const css = await page.evaluate(`[...document.styleSheets].filter((s) => s.href && s.cssRules.length > 0).length`);
    assert.equal(css, 1);
  }
  assert.equal(await pages.settings.evaluate(`localStorage.setItem("kept", "yes"); localStorage.getItem("kept")`), "yes");
});

// The settings window's zoom as the page sees it.
const zoom = (page) => page.evaluate("[devicePixelRatio, innerWidth, innerHeight, visualViewport.scale]");

test("Ctrl+wheel and Ctrl+plus/minus/0 leave the settings page at its size", async () => {
  const s = pages.settings;
  tray.click(item, tray.menu(item).find((e) => e.label === "设置").id);
  await s.waitFor("document.visibilityState === 'visible' && document.hasFocus()");
  const id = visibleWindow("Pindle Voice");
  const before = await zoom(s);
  assert.deepEqual(before, [1, 800, 600, 1]);

  // Real wheel turns from the X server with Ctrl held, over the middle of the window.
  execFileSync("xdotool", ["mousemove", "--window", id, "400", "300"]);
  await sleep(200);
  for (const button of ["4", "4", "4", "5", "4", "4"]) {
    execFileSync("xdotool", ["keydown", "ctrl", "click", button, "keyup", "ctrl"]);
    await sleep(100);
  }
  await sleep(500);
  assert.deepEqual(await zoom(s), before, "Ctrl+wheel");

  for (const keys of ["ctrl+plus", "ctrl+equal", "ctrl+shift+equal", "ctrl+minus", "ctrl+KP_Add", "ctrl+0"]) {
    execFileSync("xdotool", ["key", "--window", id, keys]);
    await sleep(150);
  }
  await sleep(500);
  assert.deepEqual(await zoom(s), before, "Ctrl+plus/minus/0");

  // Without Ctrl the wheel still reaches the page, which still answers.
  await s.evaluate(`globalThis.wheels = 0; addEventListener("wheel", () => wheels++); true`);
  execFileSync("xdotool", ["click", "5"]);
  await s.waitFor("wheels === 1");
  assert.equal((await s.invoke("get_hotkey")).ok, true);
});

// Starts the executable with the given environment changes and waits for it to end.
function runAlone(changes, args = []) {
  const env = { ...process.env, QTWEBENGINE_CHROMIUM_FLAGS: "--no-sandbox --disable-gpu" };
  for (const [key, value] of Object.entries(changes)) {
    if (value === undefined) delete env[key];
    else env[key] = value;
  }
  return new Promise((resolve) => {
    const child = track(spawn(EXECUTABLE, args, { env, stdio: ["ignore", "pipe", "pipe"] }));
    let stderr = "";
    child.stderr.on("data", (d) => (stderr += d));
    const timer = setTimeout(() => child.kill("SIGKILL"), 30000);
    child.on("exit", (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, stderr });
    });
  });
}

// A display number that no X server serves.
function deadDisplay() {
  for (let n = 90; n < 200; n++) if (!existsSync(`/tmp/.X11-unix/X${n}`) && !existsSync(`/tmp/.X${n}-lock`)) return `:${n}`;
  throw new Error("no free display number");
}

test("without a usable display the program ends with 101 and one line saying why", async () => {
  const dead = deadDisplay();
  // A runtime directory without a compositor.
  const empty = mkdtempSync(join(tmpdir(), "pindle-runtime-"));
  const wayland = { QT_QPA_PLATFORM: "wayland", WAYLAND_DISPLAY: undefined, XDG_SESSION_TYPE: undefined };
  const cases = [
    [{ DISPLAY: undefined, WAYLAND_DISPLAY: undefined }, "Failed to start: no display found (DISPLAY is not set)\n"],
    [{ DISPLAY: undefined, WAYLAND_DISPLAY: undefined, XDG_SESSION_TYPE: "wayland", XDG_RUNTIME_DIR: empty },
      `Failed to start: cannot open Wayland display "${empty}/wayland-0" (No such file or directory)\n`],
    [{ DISPLAY: "", WAYLAND_DISPLAY: undefined }, "Failed to start: no display found (DISPLAY is not set)\n"],
    [{ DISPLAY: dead, WAYLAND_DISPLAY: undefined }, `Failed to start: cannot open display "${dead}" (DISPLAY)\n`],
    [{ DISPLAY: undefined }, `Failed to start: cannot open display "${dead}" (-display)\n`, ["-display", dead]],
    [{ ...wayland, XDG_RUNTIME_DIR: undefined }, "Failed to start: no display found (XDG_RUNTIME_DIR is not set for Wayland)\n"],
    [{ ...wayland, XDG_RUNTIME_DIR: empty }, `Failed to start: cannot open Wayland display "${empty}/wayland-0" (No such file or directory)\n`],
    [{ QT_QPA_PLATFORM: "nosuch" }, /^Failed to start: no usable Qt platform plugin \(QT_QPA_PLATFORM=nosuch\): [^\n]+\n$/],
  ];
  try {
    for (const [changes, message, args] of cases) {
      const { code, signal, stderr } = await runAlone(changes, args);
      assert.deepEqual([code, signal], [101, null], `${JSON.stringify(changes)}: ${stderr}`);
      if (typeof message === "string") assert.equal(stderr, message, JSON.stringify(changes));
      else assert.match(stderr, message, JSON.stringify(changes));
    }
  } finally {
    rmSync(empty, { recursive: true, force: true });
  }
});

test("a display Qt can use starts the program: the -display argument, a platform list falling back to X11", async () => {
  const display = process.env.DISPLAY;
  const starts = [
    { env: { DISPLAY: undefined }, args: ["-display", display] },
    { env: { DISPLAY: deadDisplay() }, args: ["--display", display] },
    { env: { QT_QPA_PLATFORM: "wayland;xcb", WAYLAND_DISPLAY: undefined, XDG_RUNTIME_DIR: undefined } },
  ];
  for (const { env, args } of starts) {
    const program = await startProgram({ env, args });
    // (A variable set to undefined is left out of the program's environment.)
    try {
      await waitForPages(program, ["settings"]);
    } finally {
      const { code, signal } = await program.stop();
      assert.deepEqual([code, signal], [0, null], `${JSON.stringify({ env, args })}: ${program.output.stderr}`);
    }
  }
});

test("in a Wayland session the program runs on XWayland, on Wayland when asked or without X, and answers", async (t) => {
  let withX, waylandOnly, pulse;
  try {
    withX = await startWeston({ xwayland: true });
    waylandOnly = await startWeston();
    pulse = await startPulse({ microphone: true });
    // x11: whether the program's windows are X windows on XWayland's display; indicator: the
    // indicator is shown there from the tray.
    const cases = [
      { name: "a Wayland session with XWayland", session: withX, env: { XDG_SESSION_TYPE: "wayland" }, x11: true, indicator: true },
      { name: "QT_QPA_PLATFORM=wayland", session: withX, env: { XDG_SESSION_TYPE: "wayland", QT_QPA_PLATFORM: "wayland" }, x11: false },
      { name: "a Wayland-only session", session: waylandOnly, env: { XDG_SESSION_TYPE: "tty", DISPLAY: undefined } },
    ];
    for (const { name, session, env, x11, indicator } of cases) {
      await t.test(name, async () => {
        const known = tray.items().length;
        const program = await startProgram({ env: { ...session.env, PULSE_SERVER: pulse.address, ...env } });
        try {
          const pages = await waitForPages(program);
          assert.equal((await pages.settings.invoke("get_hotkey")).ok, true);
          // The settings window shown from the tray, where the session puts it.
          const item = await tray.item(known);
          tray.click(item, tray.menu(item).find((e) => e.label === "设置").id);
          await pages.settings.waitFor("document.visibilityState === 'visible'");
          if (x11 !== undefined) assert.equal(programWindows(program.child.pid, { display: session.display, all: true }).length > 0, x11);
          if (indicator) {
            // The Wayland compositor composites the indicator: its window is not cut to its pill.
            const entry = (label) => tray.menu(item).find((e) => e.label === label).id;
            assert.deepEqual(await pages.settings.invoke("set_secret", { name: "asr_api_key", value: "sk-e2e-xwayland" }), { ok: true, value: null });
            try {
              tray.click(item, entry("开始/结束语音输入"));
              await pages.indicator.waitFor(`!!document.querySelector(".indicator-pill--recording") && document.visibilityState === "visible"`);
              const window = await indicatorWindow(program.child.pid, { display: session.display });
              assert.equal(hasShape(window, { display: session.display }), false, "the indicator's window has a shape");
              tray.click(item, entry("取消当前录音"));
            } finally {
              await pages.settings.invoke("clear_secret", { name: "asr_api_key" });
            }
          }
        } finally {
          const { code, signal } = await program.stop();
          assert.deepEqual([code, signal], [0, null], program.output.stderr);
        }
      });
    }
  } finally {
    await pulse?.stop();
    await waylandOnly?.stop();
    await withX?.stop();
  }
});
