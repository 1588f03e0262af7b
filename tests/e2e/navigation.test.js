import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startProgram, waitForPages } from "./harness.js";

// A system handler that only writes down what it was asked to open.
const bin = mkdtempSync(join(tmpdir(), "pindle-handler-"));
const opened = join(bin, "opened.log");
writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >> "${opened}"\n`);
chmodSync(join(bin, "xdg-open"), 0o755);
writeFileSync(join(bin, "xdg-email"), `#!/bin/sh\nprintf '%s\\n' "$1" >> "${opened}"\n`);
chmodSync(join(bin, "xdg-email"), 0o755);
const handlerEnv = { PATH: `${bin}:${process.env.PATH}`, BROWSER: "", DEFAULT_BROWSER: "", XDG_CURRENT_DESKTOP: "" };

const openedUrls = () => (existsSync(opened) ? readFileSync(opened, "utf8").trim().split("\n").filter(Boolean) : []);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitForOpened(count) {
  for (let i = 0; i < 100 && openedUrls().length < count; i++) await sleep(100);
  return openedUrls();
}

let program;
let pages;

before(async () => {
  program = await startProgram({ env: handlerEnv });
  pages = await waitForPages(program);
});

after(async () => {
  await program.stop();
});

test("links and new windows go to the system's handler; the page stays on its origin", async () => {
  const page = pages.settings;
  await page.evaluate(`window.open("https://example.com/download?v=1", "_blank", "noopener,noreferrer"); true`);
  assert.deepEqual(await waitForOpened(1), ["https://example.com/download?v=1"]);

  await page.evaluate(`location.href = "mailto:someone@example.com"; true`);
  assert.deepEqual((await waitForOpened(2)).slice(1), ["mailto:someone@example.com"]);

  // Refused outright: neither opened nor navigated to.
  await page.evaluate(`window.open("file:///etc/passwd"); location.href = "ftp://example.com/"; true`);
  await page.evaluate(`window.open("tel:+4912345"); true`);
  assert.deepEqual((await waitForOpened(3)).slice(2), ["tel:+4912345"]);
  await sleep(300);
  assert.equal(openedUrls().length, 3);
  assert.equal(await page.evaluate("location.href"), "pindle://localhost/index.html");
  assert.equal((await page.invoke("greet", { name: "still here" })).ok, true);
});

test("local storage of the own origin survives a restart", async () => {
  await pages.indicator.evaluate(`localStorage.setItem("indicatorTheme", "light"); true`);
  const home = program.home;
  const { code } = await program.stop();
  assert.equal(code, 0);
  program = await startProgram({ env: handlerEnv, home });
  pages = await waitForPages(program);
  assert.equal(await pages.indicator.evaluate(`localStorage.getItem("indicatorTheme")`), "light");
  assert.equal(await pages.settings.evaluate(`localStorage.getItem("indicatorTheme")`), "light");
});
