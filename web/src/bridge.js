// The page half of the native bridge. Requests go to the shell's endpoint over the web
// channel transport; the shell answers and delivers events by calling `deliver` below.

const pending = new Map();
const handlers = new Map(); // subscription id -> { event, handler }
let nextId = 1;

function transport() {
  return globalThis.qt?.webChannelTransport;
}

function send(message) {
  const channel = transport();
  if (!channel) return false;
  channel.send(
    JSON.stringify({ type: 6, object: "pindle", method: "invoke", args: [JSON.stringify(message)], id: message.id }),
  );
  return true;
}

function request(cmd, args) {
  const id = nextId++;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject });
    if (!send({ id, cmd, args })) {
      pending.delete(id);
      reject("native bridge unavailable");
    }
  });
}

// Calls a command; resolves with its JSON reply, rejects with its error text.
export function invoke(cmd, args = {}) {
  return request(cmd, args);
}

// Subscribes to an event for any target; resolves with a function that ends the subscription.
export async function listen(event, handler) {
  const id = await request("plugin:event|listen", { event });
  handlers.set(id, { event, handler });
  return () => {
    handlers.delete(id);
    return request("plugin:event|unlisten", { event, eventId: id });
  };
}

// Called by the shell with one message: a reply { id, ok, value } or an event { event, id, payload }.
function deliver(message) {
  if (message.event !== undefined) {
    const entry = handlers.get(message.id);
    if (entry && entry.event === message.event) entry.handler({ event: message.event, id: message.id, payload: message.payload });
    return;
  }
  const call = pending.get(message.id);
  if (!call) return;
  pending.delete(message.id);
  if (message.ok) call.resolve(message.value);
  else call.reject(message.value);
}

if (transport()) {
  // The channel's own responses to the requests carry nothing; answers come through `deliver`.
  transport().onmessage = () => {};
}
// The shell delivers through this object; invoke and listen are here too for test drivers.
Object.defineProperty(globalThis, "__pindleBridge", { value: Object.freeze({ deliver, invoke, listen }) });
