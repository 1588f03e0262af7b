// Every process a test file starts, ended when the file's process ends however it ends: a
// finished run waits for them anyway (a running child keeps node alive); a signal, an
// uncaught error or process.exit() would otherwise leave them running.
import { constants } from "node:os";

const running = new Set();

// Registers a spawned child; returns it.
export function track(child) {
  running.add(child);
  child.once("exit", () => running.delete(child));
  return child;
}

// Resolves when the child has ended (at once if it has).
function ended(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => child.once("exit", resolve));
}

// Sends the child `signal` unless it has ended; resolves once it has ended.
export function stopChild(child, signal = "SIGTERM") {
  const exited = ended(child);
  if (child.exitCode === null && child.signalCode === null) child.kill(signal);
  return exited;
}

function signalAll(signal) {
  for (const child of running) {
    try {
      child.kill(signal);
    } catch {
      // gone already
    }
  }
}

// The last moment: nothing can be waited for here, so the children are killed outright.
process.on("exit", () => signalAll("SIGKILL"));

for (const name of ["SIGINT", "SIGTERM", "SIGHUP"]) {
  process.once(name, async () => {
    signalAll("SIGTERM");
    const deadline = Date.now() + 5000;
    while (running.size && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    process.exit(128 + constants.signals[name]);
  });
}
