import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startProgram, waitForPages } from "./harness.js";

const KEY = "sk-e2e-SECRET-0123456789";
let program;
let page;
const replies = [];

async function call(cmd, args) {
  const r = await page.invoke(cmd, args);
  replies.push(JSON.stringify(r));
  return r;
}

before(async () => {
  program = await startProgram();
  page = (await waitForPages(program)).settings;
});

after(async () => {
  await call("clear_secret", { name: "asr_api_key" });
  await program.stop();
});

test("a key saved through the page comes back only in its masked form", async () => {
  assert.deepEqual(await call("set_secret", { name: "asr_api_key", value: KEY }), { ok: true, value: null });
  assert.deepEqual(await call("get_secret_status", { name: "asr_api_key" }), {
    ok: true,
    value: { exists: true, masked: "sk-e...6789" },
  });
  assert.deepEqual(await call("set_secret", { name: "ASR_API_KEY", value: KEY }), {
    ok: false,
    value: "unknown secret name",
  });
  const wrongType = await call("set_secret", { name: 5, value: KEY });
  assert.equal(wrongType.ok, false);
  assert.match(wrongType.value, /`name`/);
});

test("clearing twice gives null twice and leaves no key", async () => {
  assert.deepEqual(await call("clear_secret", { name: "asr_api_key" }), { ok: true, value: null });
  assert.deepEqual(await call("clear_secret", { name: "asr_api_key" }), { ok: true, value: null });
  assert.deepEqual(await call("get_secret_status", { name: "asr_api_key" }), {
    ok: true,
    value: { exists: false, masked: "" },
  });
});

test("the key appears in no reply and no output of the program", async () => {
  await call("set_secret", { name: "polish_api_key", value: KEY });
  await call("get_secret_status", { name: "polish_api_key" });
  await call("clear_secret", { name: "polish_api_key" });
  for (const reply of replies) assert.ok(!reply.includes("SECRET-0123"), reply);
  assert.ok(!program.output.stdout.includes("SECRET-0123"));
  assert.ok(!program.output.stderr.includes("SECRET-0123"));
});
