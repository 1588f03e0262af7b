import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { sleep, startProgram, waitForPages } from "./harness.js";

let program;
let pages;

before(async () => {
  program = await startProgram();
  pages = await waitForPages(program);
});

after(async () => {
  await program?.stop();
});

// Sends one text over the page's web channel transport as the bridge sends every request.
const sendRaw = (text) => `qt.webChannelTransport.send(${JSON.stringify(text)}), true`;
const request = (inner) => JSON.stringify({ type: 6, object: "pindle", method: "invoke", args: [inner], id: 900 });
const nested = (depth, inner = "1") => "[".repeat(depth) + inner + "]".repeat(depth);

async function greetAnswers(page) {
  const got = await page.invoke("greet", { name: "after" });
  assert.deepEqual(got, { ok: true, value: "Hello, after! You've been greeted from the native side!" });
  assert.equal(program.child.exitCode, null, program.output.stderr);
}

test("deeply nested and huge requests are refused and the program goes on answering", async () => {
  const s = pages.settings;
  const refused = [
    `{"id":${nested(70000)},"cmd":"greet"}`,
    `{"id":1,"cmd":"greet","args":{"name":"x","more":${nested(70000)}}}`,
    `{"id":1,"cmd":"greet","args":{"name":"${"x".repeat(9 * 1024 * 1024)}"}}`,
  ];
  for (const inner of refused) {
    await s.evaluate(sendRaw(request(inner)));
    await greetAnswers(s);
  }
  // Asked as the page asks, a refused request is answered with its cause.
  for (const args of [`{ name: "x".repeat(9 * 1024 * 1024) }`, `{ name: "x", more: ${nested(200)} }`]) {
    const got = await s.evaluate(
      `__pindleBridge.invoke("greet", ${args}).then((value) => ({ ok: true, value }), (value) => ({ ok: false, value }))`,
    );
    assert.deepEqual(got, { ok: false, value: "invalid request: larger than 8 MiB or nested deeper than 128 levels" });
  }
  // The channel's own message nested past any stack.
  await s.evaluate(sendRaw(`{"type":6,"object":"pindle","method":"invoke","args":${nested(70000, '"x"')},"id":901}`));
  await greetAnswers(s);
});

test("a request nested as deep as a page could want is answered", async () => {
  const deep = JSON.parse(nested(100));
  const got = await pages.settings.invoke("greet", { name: "deep", more: deep });
  assert.deepEqual(got, { ok: true, value: "Hello, deep! You've been greeted from the native side!" });
});

// The program's renderer processes (children of its zygote, at any depth below it).
function renderers() {
  const parent = new Map();
  for (const pid of readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      parent.set(Number(pid), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // gone meanwhile
    }
  }
  const below = (pid) => {
    for (let p = parent.get(pid); p; p = parent.get(p)) if (p === program.child.pid) return true;
    return false;
  };
  let count = 0;
  for (const pid of parent.keys()) {
    try {
      if (below(pid) && readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("--type=renderer")) count++;
    } catch {
      // gone meanwhile
    }
  }
  return count;
}

test("pop-ups that never navigate go, with their renderers", async () => {
  const baseline = renderers();
  await pages.settings.evaluate(`(() => {
    const addresses = ["about:blank", "javascript:void 0", "data:text/html,x", ""];
    for (let i = 0; i < 40; i++) {
      const address = addresses[i % addresses.length];
      // As the settings page opens a download, and as a plain window.open does.
      if (i % 2) window.open(address, "_blank", "noopener,noreferrer");
      else window.open(address);
    }
  })()`);
  let most = baseline;
  const deadline = Date.now() + 30000;
  let now = renderers();
  while (Date.now() < deadline) {
    now = renderers();
    most = Math.max(most, now);
    if (most > baseline && now <= baseline) break;
    await sleep(100);
  }
  console.log(`renderers: ${baseline} before, ${most} at most, ${now} after`);
  assert.ok(most > baseline, "the pop-ups had renderers");
  assert.equal(now, baseline);
  await greetAnswers(pages.settings);
});
