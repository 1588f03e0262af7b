import { afterEach, beforeEach, describe, expect, test } from "vitest";

// A stand-in for the shell's transport: records what the page sends.
function installTransport() {
  const sent = [];
  globalThis.qt = { webChannelTransport: { send: (text) => sent.push(JSON.parse(text)), onmessage: null } };
  return sent;
}

describe("bridge", () => {
  let sent;
  let bridge;
  beforeEach(async () => {
    sent = installTransport();
    bridge = await import("./bridge.js");
  });
  afterEach(() => {
    delete globalThis.qt;
  });

  const request = (i) => JSON.parse(sent[i].args[0]);

  test("invoke sends the name with an empty object by default and settles by id", async () => {
    const a = bridge.invoke("get_hotkey");
    const b = bridge.invoke("set_secret", { name: "asr_api_key", value: "k" });
    expect(request(0).id).not.toBe(request(1).id);
    expect(request(0)).toMatchObject({ cmd: "get_hotkey", args: {} });
    expect(request(1).args).toEqual({ name: "asr_api_key", value: "k" });
    globalThis.__pindleBridge.deliver({ id: request(1).id, ok: false, value: "unknown secret name" });
    globalThis.__pindleBridge.deliver({ id: request(0).id, ok: true, value: "right_alt" });
    await expect(a).resolves.toBe("right_alt");
    await expect(b).rejects.toBe("unknown secret name");
  });

  test("listen delivers payloads until the subscription ends", async () => {
    const seen = [];
    const subscribing = bridge.listen("indicator-status", (e) => seen.push(e.payload));
    expect(request(0)).toMatchObject({ cmd: "plugin:event|listen", args: { event: "indicator-status" } });
    globalThis.__pindleBridge.deliver({ id: request(0).id, ok: true, value: 7 });
    const stop = await subscribing;
    globalThis.__pindleBridge.deliver({ event: "indicator-status", id: 7, payload: { phase: "recording" } });
    globalThis.__pindleBridge.deliver({ event: "other", id: 7, payload: 1 });
    const ending = stop();
    globalThis.__pindleBridge.deliver({ event: "indicator-status", id: 7, payload: { phase: "copied" } });
    expect(seen).toEqual([{ phase: "recording" }]);
    expect(request(1)).toMatchObject({ cmd: "plugin:event|unlisten", args: { event: "indicator-status", eventId: 7 } });
    globalThis.__pindleBridge.deliver({ id: request(1).id, ok: true, value: null });
    await expect(ending).resolves.toBeNull();
  });

  test("without the shell every call is rejected", async () => {
    delete globalThis.qt;
    await expect(bridge.invoke("get_hotkey")).rejects.toBeTypeOf("string");
    await expect(bridge.listen("x", () => {})).rejects.toBeTypeOf("string");
  });
});
