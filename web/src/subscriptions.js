import { listen } from "./bridge.js";

// Subscribes to each [event, handler] pair and returns the function that ends them all.
// A subscription still being registered is ended as soon as it resolves; failures to
// subscribe or to end leave the view without that event and show nothing.
export function subscribeAll(pairs) {
  const pending = pairs.map(([event, handler]) => {
    const subscription = listen(event, handler);
    subscription.catch(() => {});
    return subscription;
  });
  return () => {
    for (const subscription of pending) {
      subscription.then((end) => end()).catch(() => {});
    }
  };
}
