// The page's only door to the backend: command calls, event subscriptions
// and the address of a local file. Everything else goes through here.

function channel() {
  const bridge = window.__BROVASK_BRIDGE__;
  if (!bridge) throw new Error('the backend bridge is missing');
  return bridge;
}

// Calls a backend command; resolves with its answer, rejects with its error text.
export function invoke(command, args = {}) {
  return channel().invoke(command, args);
}

// Subscribes to a backend event; resolves, once in place, with a function that
// unsubscribes. The handler gets the event's payload.
export async function listen(event, handler) {
  return channel().listen(event, (message) => handler(message.payload));
}

// The address under which the page shows a local file (an image, a model).
export function convertFileSrc(path) {
  return channel().convertFileSrc(path);
}

// The text shown for a failed call.
export function errorText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}
