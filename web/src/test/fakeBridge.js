// A stand-in for the shell's bridge: answers commands from a table, records every call,
// and lets a test hold subscriptions back, deliver events and see which ones were ended.

function mask(value) {
  const chars = [...value];
  if (chars.length === 0) return "";
  if (chars.length <= 8) return "****";
  return `${chars.slice(0, 4).join("")}...${chars.slice(-4).join("")}`;
}

export function createFakeBridge() {
  const secrets = new Map();
  const bridge = {
    calls: [],
    subscriptions: [],
    holdSubscriptions: false,
    commands: {
      get_hotkey: () => "right_alt",
      get_secret_status: ({ name }) => {
        const value = secrets.get(name);
        return { exists: value !== undefined, masked: value === undefined ? "" : mask(value) };
      },
      set_secret: ({ name, value }) => {
        if (value === "") secrets.delete(name);
        else secrets.set(name, value);
        return null;
      },
      clear_secret: ({ name }) => {
        secrets.delete(name);
        return null;
      },
    },

    invoke(cmd, args = {}) {
      bridge.calls.push({ cmd, args });
      const answer = bridge.commands[cmd];
      if (!answer) return Promise.reject(`no command ${cmd}`);
      try {
        return Promise.resolve(answer(args));
      } catch (error) {
        return Promise.reject(error);
      }
    },

    listen(event, handler) {
      const sub = { event, handler, registered: false, ended: false };
      bridge.subscriptions.push(sub);
      const end = () => {
        sub.ended = true;
        return Promise.resolve();
      };
      return new Promise((resolve) => {
        sub.register = () => {
          sub.registered = true;
          resolve(end);
        };
        if (!bridge.holdSubscriptions) sub.register();
      });
    },

    // Registers the subscriptions held back so far, as a slow shell would.
    registerHeld() {
      for (const sub of bridge.subscriptions) if (!sub.registered) sub.register();
    },

    emit(event, payload) {
      for (const sub of bridge.subscriptions) {
        if (sub.event === event && sub.registered && !sub.ended) sub.handler({ event, id: 1, payload });
      }
    },

    callsOf(cmd) {
      return bridge.calls.filter((call) => call.cmd === cmd);
    },
  };
  return bridge;
}

// Lets pending promise callbacks and the renders they cause run.
export function settle() {
  return new Promise((resolve) => setTimeout(resolve, 0));
}
