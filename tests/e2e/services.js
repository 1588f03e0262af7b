// Real services for the end-to-end tests: a private pulse server and keys sent to the X server.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A pulse server on a private socket; with `microphone` its default source is a null source
// named "mic", otherwise only the null sink's monitor exists (no microphone).
export async function startPulse({ microphone = true } = {}) {
  const dir = mkdtempSync(join(tmpdir(), "pindle-pulse-"));
  const address = `unix:${dir}/native`;
  const env = { ...process.env, HOME: dir, PULSE_RUNTIME_PATH: dir, XDG_RUNTIME_DIR: dir };
  const server = spawn(
    "pulseaudio",
    ["-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes", "--use-pid-file=no",
     `--load=module-native-protocol-unix auth-anonymous=1 socket=${dir}/native`, "--load=module-null-sink"],
    { env, stdio: "ignore" },
  );
  const pactl = (...args) => execFileSync("pactl", ["-s", address, ...args], { env, stdio: "pipe" });
  for (let i = 0; ; i++) {
    try {
      pactl("info");
      break;
    } catch (e) {
      if (i > 100) throw new Error("pulseaudio did not start");
      await sleep(50);
    }
  }
  if (microphone) {
    pactl("load-module", "module-null-source", "source_name=mic");
    pactl("set-default-source", "mic");
  }
  return {
    address,
    stop() {
      server.kill("SIGTERM");
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Sends keys to the X server of the test (XTEST events, as xdotool makes them).
export function pressKeys(...keys) {
  execFileSync("xdotool", ["key", "--clearmodifiers", ...keys]);
}
