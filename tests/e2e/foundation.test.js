import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { startProgram, waitForPages } from "./harness.js";
import { startTrayHost } from "./services.js";

const DIST = process.env.PINDLE_DIST;
let tray;
let program;
let pages;

before(async () => {
  tray = await startTrayHost();
  program = await startProgram();
  pages = await waitForPages(program);
});

after(async () => {
  await program.stop();
  tray.stop();
});

test("both pages load at their addresses and pick their view", async () => {
  assert.equal(await pages.settings.evaluate("location.href"), "pindle://localhost/index.html");
  assert.equal(await pages.indicator.evaluate("location.href"), "pindle://localhost/index.html?window=indicator");
  await pages.settings.waitFor("!!document.querySelector('.settings-window')");
  await pages.indicator.waitFor("document.documentElement.classList.contains('indicator-document')");
  assert.equal(await pages.indicator.evaluate("!!document.querySelector('.settings-window')"), false);
  assert.equal(await pages.settings.evaluate("document.documentElement.classList.contains('indicator-document')"), false);
});

test("commands answer through the page's bridge", async () => {
  const page = pages.settings;
  const hello = await page.invoke("greet", { name: "Ada" });
  assert.equal(hello.ok, true);
  assert.match(hello.value, /^Hello, Ada! .+!$/);

  for (const name of ["Greet", " greet", "greet "]) {
    const r = await page.invoke(name, { name: "x" });
    assert.deepEqual(r.ok, false);
    assert.equal(typeof r.value, "string");
    assert.ok(r.value.includes(name), r.value);
    assert.match(r.value, /not found/);
  }

  const missing = await page.invoke("greet", {});
  assert.equal(missing.ok, false);
  assert.match(missing.value, /`name`/);
  assert.match(missing.value, /`greet`/);

  const indicatorHello = await pages.indicator.invoke("greet", { name: "" });
  assert.equal(indicatorHello.ok, true);
  assert.match(indicatorHello.value, /^Hello, ! /);
});

test("built-in commands are checked against the window grants", async () => {
  for (const page of [pages.settings, pages.indicator]) {
    const closed = await page.invoke("plugin:window|show", {});
    assert.equal(closed.ok, false);
    assert.match(closed.value, /window\.show not allowed/);
    const clip = await page.invoke("plugin:clipboard-manager|write_text", { text: "x" });
    assert.equal(clip.ok, false);
    assert.match(clip.value, /not allowed/);
    const unknown = await page.invoke("plugin:window|explode", {});
    assert.match(unknown.value, /not found/);
  }
});

test("events reach subscribed pages until the subscription ends", async () => {
  // The tray's 开机自启 entry makes the native side emit an event that no page acts on.
  const item = await tray.item();
  const clickAutostart = () => tray.click(item, tray.menu(item).find((e) => e.label === "开机自启").id);
  const both = [pages.settings, pages.indicator];
  // Each page holds one subscription that ends and one that stays, to know when the second
  // event has arrived.
  for (const page of both) {
    await page.evaluate(`(async () => {
      globalThis.ending = [];
      globalThis.kept = [];
      globalThis.stop = await __pindleBridge.listen("toggle-autostart-requested", (e) => ending.push(e.payload));
      await __pindleBridge.listen("toggle-autostart-requested", (e) => kept.push(e.payload));
    })()`);
  }
  clickAutostart();
  for (const page of both) {
    await page.waitFor("ending.length === 1 && kept.length === 1");
    assert.deepEqual(await page.evaluate("[ending, kept]"), [[null], [null]]);
    assert.equal(await page.evaluate("stop().then(() => 'ended')"), "ended");
  }
  clickAutostart();
  for (const page of both) {
    await page.waitFor("kept.length === 2");
    assert.deepEqual(await page.evaluate("[ending, kept]"), [[null], [null, null]]);
  }

  // Pages subscribe through the built-in listen and unlisten; emitting is the native side's.
  const page = pages.settings;
  const id = await page.invoke("plugin:event|listen", { event: "x" });
  assert.equal(id.ok, true);
  assert.equal((await page.invoke("plugin:event|unlisten", { event: "x", eventId: id.value })).ok, true);
  const emitted = await page.invoke("plugin:event|emit", { event: "x", payload: null });
  assert.equal(emitted.ok, false);
});

test("the served page is dist/index.html byte for byte, without a content policy", async () => {
  const page = pages.settings;
  await page.send("Network.enable");
  const responses = [];
  page.on((msg) => {
    if (msg.method === "Network.responseReceived") responses.push(msg.params.response);
  });
  const served = await page.evaluate(`new Promise((resolve) => {
    const xhr = new XMLHttpRequest();
    xhr.open("GET", "/index.html?window=indicator");
    xhr.responseType = "arraybuffer";
    xhr.onload = () => resolve({ bytes: Array.from(new Uint8Array(xhr.response)), type: xhr.getResponseHeader("content-type"), csp: xhr.getResponseHeader("content-security-policy") });
    xhr.onerror = () => resolve(null);
    xhr.send();
  })`);
  assert.ok(served, "the page could fetch itself");
  assert.deepEqual(Buffer.from(served.bytes), readFileSync(join(DIST, "index.html")));
  assert.match(served.type, /^text\/html/);
  assert.equal(served.csp, null);
});
