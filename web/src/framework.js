// The page's copy of the framework's script interface. The host injects a
// bridge object into the top frame before any page script runs; it carries the
// per-run key, which the page never sees.

const bridge = () => {
  const b = window.__kestrio;
  if (!b) throw new Error('kestrio bridge is not available');
  return b;
};

// Calls a program command with one object of named arguments. Resolves with the
// answer's value; rejects with the plain error text.
export async function invoke(command, args = {}) {
  let text;
  try {
    text = await bridge().call('cmd', command, args);
  } catch (error) {
    throw error && typeof error.message === 'string' ? error.message : String(error);
  }
  return text === undefined ? undefined : JSON.parse(text);
}

// Calls one of the framework's own commands (checked against its permission list).
async function frameworkCall(command, args = {}) {
  try {
    const text = await bridge().call('fw', command, args);
    return text === undefined ? undefined : JSON.parse(text);
  } catch (error) {
    throw error && typeof error.message === 'string' ? error.message : String(error);
  }
}

// Listens to a host event; resolves with a function that stops listening.
export async function listen(event, handler) {
  const id = await frameworkCall('event.listen', { event });
  bridge().on(id, (payload) => handler({ event, payload }));
  return async () => {
    bridge().off(id);
    await frameworkCall('event.unlisten', { event, id });
  };
}

export const CLOSE_REQUESTED = 'kestrio://close-requested';

// The current window's close request. `handler(event)` may call
// `event.preventDefault()` to keep the window open; it may be async.
export function onCloseRequested(handler) {
  return listen(CLOSE_REQUESTED, (event) => handler(event.payload));
}

// The window labelled `main`.
export const mainWindow = {
  label: 'main',
  setFullscreen: (fullscreen) => frameworkCall('window.set_fullscreen', { label: 'main', value: !!fullscreen }),
  isFullscreen: () => frameworkCall('window.is_fullscreen', { label: 'main' }),
  close: () => frameworkCall('window.close', { label: 'main' }),
  hide: () => frameworkCall('window.hide', { label: 'main' }),
  minimize: () => frameworkCall('window.minimize', { label: 'main' }),
};

export { frameworkCall };
