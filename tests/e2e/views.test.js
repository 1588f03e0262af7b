import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startProgram, waitForPages } from "./harness.js";
import { pressKeys, startPulse } from "./services.js";
import {
  capture,
  clipboardText,
  focusWindow,
  over,
  parseColour,
  resizeWindow,
  startBackdrop,
  startCompositor,
  visibleWindow,
  waitForPixels,
  withOpacity,
} from "./screens.js";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const KEY = "sk-e2e-visual-0123456789";
const MASKED_KEY = "sk-e...6789";
const HOTKEY = "ctrl+shift+k";
// The indicator window: 190 x 120 at the bottom centre of the 1920 x 1080 screen's work area.
const INDICATOR = { x: 865, y: 960, width: 190, height: 120 };
// A page call whose answer never comes ends the test instead of the whole run.
const STALL_GUARD = { timeout: 60000 };

let compositor;
let backdrop;
let pulse;
let program;
let pages;

// Reloads the page and waits until its new document has run its script.
async function reload(page) {
  await page.evaluate("globalThis.beforeReload = true; location.reload(); true");
  await page.waitFor("globalThis.beforeReload === undefined && document.readyState === 'complete' && globalThis.__pindleBridge !== undefined");
}

// Clicks the element an expression names, at its centre, with real mouse events of the page.
async function click(page, element) {
  const at = await page.evaluate(`(() => {
    const el = ${element};
    el.scrollIntoView({ block: "center" });
    const r = el.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  })()`);
  await page.send("Input.dispatchMouseEvent", { type: "mouseMoved", ...at });
  await page.send("Input.dispatchMouseEvent", { type: "mousePressed", button: "left", clickCount: 1, ...at });
  await page.send("Input.dispatchMouseEvent", { type: "mouseReleased", button: "left", clickCount: 1, ...at });
}

// Focuses a text input by clicking it and replaces its whole text as typed text.
async function typeInto(page, input, text) {
  await click(page, input);
  await page.waitFor(`document.activeElement === ${input}`);
  await page.evaluate(`${input}.select(); true`);
  await page.send("Input.insertText", { text });
  assert.equal(await page.evaluate(`${input}.value`), text);
}

async function openSection(page, title) {
  const section = `[...document.querySelectorAll(".settings-section")]
    .find((s) => s.querySelector("summary h2").textContent === ${JSON.stringify(title)})`;
  if (!(await page.evaluate(`${section}.open`))) await click(page, `${section}.querySelector("summary")`);
  await page.waitFor(`${section}.open`);
  return section;
}

const fieldNamed = (caption) =>
  `[...document.querySelectorAll(".field")].find((f) => f.firstElementChild.textContent === ${JSON.stringify(caption)})`;
const buttonNamed = (scope, text) => `[...${scope}.querySelectorAll("button")].find((b) => b.textContent === ${JSON.stringify(text)})`;
const cardStates = (page) =>
  page.evaluate(`[...document.querySelectorAll(".checklist-card")].map((c) =>
    [c.querySelector(".checklist-label").textContent, c.querySelector(".checklist-state").textContent, c.className])`);

before(async () => {
  compositor = startCompositor();
  // White under the left half of the indicator window, black under the right half.
  backdrop = await startBackdrop({ x: 760, y: 880, width: 400, height: 200, colours: ["#ffffff", "#000000"] });
  pulse = await startPulse({ microphone: true });
  program = await startProgram({ env: { PULSE_SERVER: pulse.address } });
  pages = await waitForPages(program);
  const s = pages.settings;
  for (const name of ["asr_api_key", "polish_api_key"]) await s.invoke("clear_secret", { name });
  assert.deepEqual(await s.invoke("set_hotkey", { value: HOTKEY }), { ok: true, value: HOTKEY });
  await s.evaluate(`localStorage.removeItem("indicatorTheme"); true`);
  // The page read the key statuses when it loaded; read them again now that none is stored.
  await reload(s);
}, STALL_GUARD);

after(async () => {
  try {
    if (pages) {
      const s = pages.settings;
      for (const name of ["asr_api_key", "polish_api_key"]) await s.invoke("clear_secret", { name });
      await s.invoke("set_hotkey", { value: "right_alt" });
      await s.evaluate(`localStorage.removeItem("indicatorTheme"); true`);
    }
  } finally {
    await program?.stop();
    pulse?.stop();
    backdrop?.stop();
    compositor?.stop();
  }
}, STALL_GUARD);

// Colours of the settings page where the layout puts the page, a card, a card's border or a
// section; "outside" is the screen beyond the window.
const PAGE = "#f3f3f1";
const SETTINGS_COLOURS = {
  page: over(PAGE, PAGE),
  card: over("#ffffffb8", PAGE),
  border: over("#d9d9d3", PAGE),
  section: over("#ffffffa8", PAGE),
};
// Points [x, y below the first card's top] and what covers them at each width. At 800 the
// cards are 182 wide from x = 24 with 8 between them, at 760 they are 728 wide from x = 16, 38
// high with 8 between them; the closed sections, 46 high with 10 between them, start 12 under
// the card row.
const LAYOUT_POINTS = [
  { at: [12, 5], 800: "page", 760: "page" },
  { at: [24, 19], 800: "border", 760: "card" },
  { at: [210, 5], 800: "page", 760: "card" },
  { at: [305, 5], 800: "card", 760: "card" },
  { at: [750, 5], 800: "card", 760: "page" },
  { at: [780, 5], 800: "page", 760: "outside" },
  { at: [300, 42], 800: "page", 760: "page" },
  { at: [300, 134], 800: "section", 760: "page" },
];
const LAYOUTS = [
  { width: 800, lefts: [24, 214, 404, 594], cardWidth: 182, tops: [0, 0, 0, 0] },
  { width: 760, lefts: [16, 16, 16, 16], cardWidth: 728, tops: [0, 46, 92, 138] },
];

test("the settings window lays the checklist out in one row at 800 wide and in one column at 760", STALL_GUARD, async () => {
  const s = pages.settings;
  assert.equal(await s.evaluate("document.visibilityState"), "hidden");
  // Without an ASR key the trigger shows the settings window.
  pressKeys(HOTKEY);
  await s.waitFor("document.visibilityState === 'visible'");
  assert.deepEqual(await s.evaluate("[innerWidth, innerHeight]"), [800, 600]);
  const settingsWindow = visibleWindow("Pindle Voice");
  const outside = capture({ x: 1500, y: 300, width: 1, height: 1 }).at(1500, 300);

  for (const layout of LAYOUTS) {
    resizeWindow(settingsWindow, layout.width, 600);
    await s.waitFor(`innerWidth === ${layout.width} && innerHeight === 600`);
    const cards = await s.evaluate(`[...document.querySelectorAll(".quick-start > .checklist-card")].map((c) => {
      const r = c.getBoundingClientRect();
      return { label: c.querySelector(".checklist-label").textContent, left: r.left, top: r.top, width: r.width, height: r.height };
    })`);
    assert.deepEqual(cards.map((c) => c.label), ["API Key", "麦克风", "语音识别", "文本整理"]);
    assert.deepEqual(cards.map((c) => c.left), layout.lefts, `card lefts at ${layout.width}`);
    assert.deepEqual(cards.map((c) => c.width), Array(4).fill(layout.cardWidth), `card widths at ${layout.width}`);
    assert.deepEqual(cards.map((c) => c.height), Array(4).fill(38));
    assert.deepEqual(cards.map((c) => c.top - cards[0].top), layout.tops, `card rows at ${layout.width}`);

    const { screenX, screenY } = await s.evaluate("({ screenX, screenY })");
    const top = screenY + Math.round(cards[0].top);
    const probes = LAYOUT_POINTS.map((p) => ({
      at: [screenX + p.at[0], top + p.at[1]],
      expected: p[layout.width] === "outside" ? outside : SETTINGS_COLOURS[p[layout.width]],
      what: `${p[layout.width]} at ${layout.width} wide`,
    }));
    const misses = await waitForPixels({ x: screenX, y: screenY, width: 800, height: 600 }, probes);
    assert.deepEqual(misses, []);
  }
  resizeWindow(settingsWindow, 800, 600);
  await s.waitFor("innerWidth === 800");
});

test("a key saved through the page's own field turns the API Key card to 通过", STALL_GUARD, async () => {
  const s = pages.settings;
  assert.deepEqual((await cardStates(s)).map(([, state]) => state), ["未完成", "未完成", "未完成", "未完成"]);
  await openSection(s, "AI 服务");
  const field = fieldNamed("ASR API Key");
  const input = `${field}.querySelector("input")`;
  assert.equal(await s.evaluate(`${input}.placeholder`), "未填写");

  await typeInto(s, input, KEY);
  await click(s, buttonNamed(field, "保存"));
  await s.waitFor(`document.querySelector(".checklist-card--pass")?.textContent.includes("通过")`);
  assert.deepEqual(await cardStates(s), [
    ["API Key", "通过", "checklist-card checklist-card--pass"],
    ["麦克风", "未完成", "checklist-card checklist-card--missing"],
    ["语音识别", "未完成", "checklist-card checklist-card--missing"],
    ["文本整理", "未完成", "checklist-card checklist-card--missing"],
  ]);
  const shown = await s.evaluate(`[${input}.value, ${input}.placeholder, ${field}.querySelector(".field-hint").textContent]`);
  assert.deepEqual(shown, ["", MASKED_KEY, MASKED_KEY]);
  assert.equal(await s.evaluate(`document.documentElement.outerHTML.includes(${JSON.stringify(KEY)})`), false);
  assert.deepEqual(await s.invoke("get_secret_status", { name: "asr_api_key" }), { ok: true, value: { exists: true, masked: MASKED_KEY } });
});

test("复制诊断 puts the page's redacted diagnostics on the system clipboard", STALL_GUARD, async () => {
  const s = pages.settings;
  await openSection(s, "AI 服务");
  const diagnostics = await openSection(s, "诊断与更新");
  const defaultUrl = await s.evaluate(`${fieldNamed("ASR Base URL")}.querySelector("input").value`);
  assert.match(defaultUrl, /^https:\/\/[a-z0-9.-]+\/compatible-mode\/v1$/);
  const defaults = {
    asrKey: MASKED_KEY,
    polishKey: "未填写",
    asrBaseUrl: defaultUrl,
    asrModel: "qwen3-asr-flash",
    polishBaseUrl: defaultUrl,
    polishModel: "qwen-plus",
  };
  const cases = [
    { typed: {}, copied: defaults },
    {
      typed: {
        "ASR Base URL": "C:\\Users\\ada\\notes.txt 备注",
        "ASR 模型": "qwen3-asr-flash sk-abcdefgh12345678",
        "文本整理 Base URL": "D:\\work\\\\rest",
      },
      copied: {
        ...defaults,
        asrBaseUrl: "[REDACTED_PATH] 备注",
        asrModel: "qwen3-asr-flash [REDACTED_SECRET]",
        polishBaseUrl: "[REDACTED_PATH]\\rest",
      },
    },
  ];

  // The web view writes the clipboard only for a focused page.
  focusWindow(visibleWindow("Pindle Voice"));
  await s.send("Page.bringToFront");
  await s.waitFor("document.hasFocus()");
  for (const { typed, copied } of cases) {
    for (const [caption, text] of Object.entries(typed)) await typeInto(s, `${fieldNamed(caption)}.querySelector("input")`, text);
    await click(s, buttonNamed(diagnostics, "复制诊断"));
    await s.waitFor(`document.querySelector(".settings-message")?.textContent === "诊断信息已复制"`);
    const expected = JSON.stringify(copied, null, 2);
    for (let i = 0; i < 100 && clipboardText() !== expected; i++) await sleep(100);
    assert.equal(clipboardText(), expected);
  }
});

// Colours of the pill, of a failed pill and of the text and bars, per stored theme.
const AUTO = { pill: "#0f1219f0", failed: "#a52424f0", text: "#ffffff" };
const THEMES = [
  { stored: null, shell: "auto", ...AUTO },
  { stored: "light", shell: "light", pill: "#fffffff5", failed: "#fffffff5", text: "#1d2026" },
  { stored: "dark", shell: "dark", pill: "#0f1219f5", failed: "#0f1219f5", text: "#ffffff" },
  { stored: "transparent", shell: "transparent", pill: "#0f1219a3", failed: "#0f1219a3", text: "#ffffff" },
  { stored: "sepia", shell: "sepia", ...AUTO },
];
// Statuses the native side does not send; they reach the page as the shell delivers events.
const DELIVERED = [
  { payload: { phase: "transcribing", message: "" }, text: "转写中" },
  { payload: { phase: "polishing", message: "" }, text: "整理中" },
  { payload: { phase: "pasted", message: "ignored" }, text: "已粘贴" },
  { payload: { phase: "failed", message: "" }, text: "失败" },
  { payload: { phase: "failed", message: "网络错误" }, text: "网络错误" },
];
// Window coordinates. The pill is 34 high from y = 64 and centred on x = 95, at least 74 wide;
// x = 75 lies over the white half of the backdrop, x = 115 over the black half.
const PILL_POINTS = [[75, 66], [75, 96], [115, 66], [115, 96]];
// Where only the backdrop may show: the window's top corners, and over the black half just
// above and below the pill (its shadow is black, so it leaves black as it is).
const CLEAR_POINTS = [[3, 3], [186, 3], [115, 61], [115, 100]];

// Hands a status to the view's subscription the way the shell does: an event message for the
// subscription's id. The view's id is one of those the shell gave this page so far, and the
// page's bridge calls only handlers subscribed to "indicator-status".
const delivering = (payload) => `(async () => {
  const last = await __pindleBridge.invoke("plugin:event|listen", { event: "counting" });
  await __pindleBridge.invoke("plugin:event|unlisten", { event: "counting", eventId: last });
  for (let id = 1; id < last; id++) __pindleBridge.deliver({ event: "indicator-status", id, payload: ${JSON.stringify(payload)} });
})()`;

// Starts the program anew on the same home: its windows are created hidden again and their
// pages load with what the last run stored.
async function restart() {
  const { home } = program;
  pages = null;
  assert.equal((await program.stop()).code, 0);
  program = await startProgram({ env: { PULSE_SERVER: pulse.address }, home });
  pages = await waitForPages(program);
  assert.deepEqual(await pages.settings.invoke("set_hotkey", { value: HOTKEY }), { ok: true, value: HOTKEY });
}

async function shownPill(page) {
  return page.evaluate(`(() => {
    const shell = document.querySelector(".indicator-shell");
    const pill = shell?.querySelector(".indicator-pill");
    const box = (el) => { const r = el.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
    return pill ? {
      shell: shell.className,
      pill: pill.className,
      box: box(pill),
      text: pill.querySelector(".indicator-text").textContent,
      textBox: box(pill.querySelector(".indicator-text")),
      bars: [...pill.querySelectorAll(".indicator-wave i")].map(box),
    } : null;
  })()`);
}

const inWindow = ([wx, wy]) => [INDICATOR.x + wx, INDICATOR.y + wy];

// Delivers the idle status and waits until the visible window shows nothing but the backdrop,
// so that the next pill on screen is a new picture.
async function expectNothing(page, baseline) {
  await page.evaluate(delivering({ phase: "idle", message: "" }));
  await page.waitFor(`document.querySelector("#root").childElementCount === 0`);
  const probes = [...CLEAR_POINTS, ...PILL_POINTS].map((p) => ({ at: inWindow(p), expected: baseline.at(...inWindow(p)), what: "idle window" }));
  assert.deepEqual(await waitForPixels(INDICATOR, probes), []);
}

async function expectPill(page, baseline, theme, { phase, text, wave }) {
  await page.waitFor(`document.querySelector(".indicator-pill--${phase} .indicator-text")?.textContent === ${JSON.stringify(text)}`);
  const shown = await shownPill(page);
  assert.equal(shown.shell, `indicator-shell indicator-shell--${theme.shell}`);
  assert.equal(shown.pill, `indicator-pill indicator-pill--${phase}`);
  assert.equal(shown.text, text);
  // Layout rounds to sixty-fourths of a pixel.
  assert.deepEqual([shown.box.top, shown.box.bottom, Math.round((shown.box.left + shown.box.right) / 2)], [64, 98, 95]);
  assert.ok(shown.box.right - shown.box.left >= 74);
  assert.deepEqual(shown.bars.map((b) => b.bottom - b.top), wave ? [10, 11, 13, 12, 13, 12] : []);

  const fill = phase === "failed" ? theme.failed : theme.pill;
  const backdropAt = (p) => baseline.at(...inWindow(p));
  const pillAt = (p) => over(fill, backdropAt(p));
  const what = `${theme.shell} ${phase}`;
  const centre = (b) => [(b.left + b.right) / 2, (b.top + b.bottom) / 2];
  const probes = [
    ...CLEAR_POINTS.map((p) => ({ at: inWindow(p), expected: backdropAt(p), what: `${what}: backdrop` })),
    ...PILL_POINTS.map((p) => ({ at: inWindow(p), expected: pillAt(p), what: `${what}: pill` })),
    // A bar is the text colour at 0.92 opacity over the pill.
    ...shown.bars.map((b) => ({ at: inWindow(centre(b)), expected: over(withOpacity(theme.text, 0.92), pillAt(centre(b))), what: `${what}: bar` })),
    // The strokes of the text cover whole pixels here and there.
    {
      somewhere: [...inWindow([shown.textBox.left, shown.textBox.top - 1]), ...inWindow([shown.textBox.right - 1, shown.textBox.bottom + 1])],
      expected: parseColour(theme.text).slice(0, 3),
      what: `${what}: text`,
    },
  ];
  assert.deepEqual(await waitForPixels(INDICATOR, probes), [], `${what} "${text}"`);
}

test("the indicator shows every phase in every theme in the colours of its pill", STALL_GUARD, async () => {
  assert.deepEqual(await pages.settings.invoke("set_secret", { name: "asr_api_key", value: KEY }), { ok: true, value: null });
  assert.equal(await pages.indicator.evaluate("document.visibilityState"), "hidden");
  const baseline = capture(INDICATOR);

  for (const theme of THEMES) {
    await pages.indicator.evaluate(
      theme.stored === null
        ? `localStorage.removeItem("indicatorTheme"); true`
        : `localStorage.setItem("indicatorTheme", ${JSON.stringify(theme.stored)}); true`,
    );
    // The view reads the theme once, when its page loads. A new run loads it in the hidden
    // window; a reload in the shown window can leave the first frame's grey page background
    // behind the pill.
    await restart();
    const indicator = pages.indicator;
    await indicator.waitFor("document.documentElement.classList.contains('indicator-document')");
    assert.equal(await shownPill(indicator), null);
    // Statuses reach the view once its subscription is registered; the window is still hidden.
    await indicator.waitFor(`${delivering({ phase: "polishing", message: "" })}.then(() => !!document.querySelector(".indicator-pill--polishing"))`);
    assert.equal(await indicator.evaluate("document.visibilityState"), "hidden");

    pressKeys(HOTKEY);
    await expectPill(indicator, baseline, theme, { phase: "recording", text: "录音中", wave: true });
    assert.equal(await indicator.evaluate("`${window.screenX},${window.screenY},${innerWidth}x${innerHeight}`"), "865,960,190x120");
    await expectNothing(indicator, baseline);
    pressKeys(HOTKEY);
    await expectPill(indicator, baseline, theme, { phase: "copied", text: "已复制" });
    for (const { payload, text } of DELIVERED) {
      await expectNothing(indicator, baseline);
      await indicator.evaluate(delivering(payload));
      await expectPill(indicator, baseline, theme, { phase: payload.phase, text });
    }
  }
});

// The families the page's text is drawn with, per element the selector matches.
async function drawnFamilies(page, selector) {
  await page.send("DOM.enable");
  await page.send("CSS.enable");
  const { root } = await page.send("DOM.getDocument", { depth: -1 });
  const { nodeIds } = await page.send("DOM.querySelectorAll", { nodeId: root.nodeId, selector });
  return Promise.all(
    nodeIds.map(async (nodeId) => (await page.send("CSS.getPlatformFontsForNode", { nodeId })).fonts.map((f) => f.familyName).sort()),
  );
}

test("bold Chinese text is drawn in the installed Simplified Chinese face, which has a bold weight", STALL_GUARD, async () => {
  // Latin and Chinese alike, so that mixed lines such as "AI 服务" keep one weight and one baseline.
  const face = ["Noto Sans CJK SC"];
  const indicator = pages.indicator;
  const s = pages.settings;
  assert.deepEqual(await s.invoke("set_secret", { name: "asr_api_key", value: KEY }), { ok: true, value: null });
  await indicator.record(["indicator-status"]);
  pressKeys(HOTKEY);
  assert.deepEqual((await indicator.recorded("indicator-status", 1)).at(-1), { phase: "recording", message: "录音中" });
  await indicator.waitFor("document.visibilityState === 'visible' && !!document.querySelector('.indicator-text')");
  assert.equal(await indicator.evaluate("getComputedStyle(document.querySelector('.indicator-text')).fontWeight"), "700");
  assert.deepEqual(await drawnFamilies(indicator, ".indicator-text"), [face]);

  pressKeys(HOTKEY);
  await indicator.recorded("indicator-status", 2);
  await s.invoke("clear_secret", { name: "asr_api_key" });
  pressKeys(HOTKEY);  // without a key the trigger shows the settings window
  await s.waitFor("document.visibilityState === 'visible'");
  const bold = ".checklist-label, .settings-section > summary h2";
  assert.deepEqual(
    await s.evaluate(`[...document.querySelectorAll(${JSON.stringify(bold)})].map((e) => getComputedStyle(e).fontWeight)`),
    ["700", "700", "700", "700", "700", "700", "700", "700", "700"],
  );
  const families = await drawnFamilies(s, bold);
  assert.equal(families.length, 9);
  for (const f of families) assert.deepEqual(f, face);
});
