import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { sleep, startNestedProgram } from "./harness.js";
import { pressRealKeys, startKeyProbe } from "./services.js";
import {
  hasShape, indicatorWindow, over, parseColour, startBackdrop, startCompositor, startWindowManager, waitForPixels,
} from "./screens.js";

// The program on an X11 desktop under openbox, which composites nothing, inside a Xephyr on a
// private Xvfb; a window of one colour lies beneath the indicator and another client has the
// keyboard focus. The indicator: 190 x 120 at the bottom centre of the 1280 x 800 screen.
const INDICATOR = { x: 545, y: 680, width: 190, height: 120 };
const BENEATH = "#ffd000";
// The default theme's pill; without a compositor a pixel shows its colour over black.
const PILL = "#0f1219f0";
// Inside the pill of every phase, clear of its text and bars (window pixels).
const PILL_POINTS = [[75, 66], [75, 96], [115, 66], [115, 96]];
// Far enough from the pill that its shadow leaves the window beneath as it is.
const CORNERS = [[3, 3], [186, 3], [3, 116], [186, 116]];
const RIGHT_ALT = "108";
const STALL_GUARD = { timeout: 90000 };

let host;
let nested;
let program;
let pages;
let probe;
let stop;

before(async () => {
  ({ host, nested, program, pages, stop } = await startNestedProgram({
    desktop: async (display, keep) => {
      // The screen helpers work on the process's display.
      process.env.DISPLAY = display;
      keep(await startWindowManager());
      // Larger than the indicator's place, so that the window manager's frame leaves it covered.
      keep(await startBackdrop({ x: 400, y: 480, width: 480, height: 320, colours: [BENEATH] }));
    },
  }));
  assert.deepEqual(await pages.settings.invoke("set_secret", { name: "asr_api_key", value: "sk-e2e-shape" }), { ok: true, value: null });
  probe = await startKeyProbe(nested.display);
}, STALL_GUARD);

after(async () => {
  try {
    probe?.stop();
    await pages?.settings.invoke("clear_secret", { name: "asr_api_key" });
  } finally {
    await stop?.();
  }
}, STALL_GUARD);

// The pill's box in window pixels, once it shows the phase.
async function pillBox(phase) {
  await pages.indicator.waitFor(`!!document.querySelector(".indicator-pill--${phase}")`);
  return pages.indicator.evaluate(`(() => {
    const r = document.querySelector(".indicator-pill").getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
  })()`);
}

// What is expected on screen: every pixel of the window off the pill (a pixel's margin round
// its box) shows `around`, or only the corners do; the pill's own pixels are `pill`.
function probes(box, { around, pill, everywhere }) {
  const at = ([wx, wy], expected, what) => ({ at: [INDICATOR.x + wx, INDICATOR.y + wy], expected, what });
  const off = ([wx, wy]) => wx < box.left - 1 || wx >= box.right + 1 || wy < box.top - 1 || wy >= box.bottom + 1;
  const points = everywhere
    ? Array.from({ length: INDICATOR.width * INDICATOR.height }, (_, i) => [i % INDICATOR.width, Math.floor(i / INDICATOR.width)]).filter(off)
    : CORNERS;
  return [...points.map((p) => at(p, around, "beneath")), ...PILL_POINTS.map((p) => at(p, pill, "pill"))];
}

async function expectScreen(box, expected) {
  const found = await waitForPixels(INDICATOR, probes(box, expected), { timeoutMs: 20000 });
  if (found.length) assert.fail(`${found.length} pixels differ, e.g. ${found.slice(0, 4).join("; ")}`);
}

async function waitForShape(id, wanted) {
  for (let i = 0; i < 100 && hasShape(id) !== wanted; i++) await sleep(100);
  assert.equal(hasShape(id), wanted, wanted ? "the indicator is cut to its pill" : "the indicator has no shape");
}

// The focus leaving the probe other than for a keyboard grab (right Alt's own, while held).
const focusLost = () => probe.focusChanges().filter((change) => !/grab$/i.test(change));

const beneath = parseColour(BENEATH).slice(0, 3);
const uncomposited = { around: beneath, pill: over(PILL, "#000000"), everywhere: true };
const composited = { around: beneath, pill: over(PILL, BENEATH), everywhere: false };

test("without a compositor the indicator shows only its pill, which follows the phase; the focus stays", STALL_GUARD, async () => {
  await pages.indicator.record(["indicator-status"]);
  pressRealKeys(host.display, RIGHT_ALT);
  const recording = await pillBox("recording");
  const id = await indicatorWindow(program.child.pid);
  await expectScreen(recording, uncomposited);
  assert.ok(hasShape(id));

  // The shorter pill of the next phase leaves uncovered what the longer one covered.
  pressRealKeys(host.display, RIGHT_ALT);
  const copied = await pillBox("copied");
  assert.ok(copied.right - copied.left < recording.right - recording.left - 10);
  await expectScreen(copied, uncomposited);
  assert.deepEqual(await pages.indicator.evaluate("events['indicator-status'].map((s) => s.phase)"), ["recording", "copied"]);
  assert.deepEqual(focusLost(), []);
});

test("a compositor starting takes the cut away, and its end brings the cut back", STALL_GUARD, async () => {
  const id = await indicatorWindow(program.child.pid);
  const compositor = startCompositor();
  let recording;
  try {
    await waitForShape(id, false);
    await expectScreen(await pillBox("copied"), composited);
    // A new phase under the compositor is drawn whole too.
    pressRealKeys(host.display, RIGHT_ALT);
    recording = await pillBox("recording");
    await expectScreen(recording, composited);
    assert.equal(hasShape(id), false);
  } finally {
    await compositor.stop();
  }
  await waitForShape(id, true);
  await expectScreen(recording, uncomposited);
  assert.deepEqual(focusLost(), []);
});
