// The Menu key would open the engine's own context menu: it is stopped and
// reported on key-down and key-up alike.
import { invoke } from '../framework.js';

export function isMenuKey(event) {
  return event.keyCode === 93 || event.code === 'ContextMenu';
}

export function blockMenuKey(event) {
  if (!isMenuKey(event)) return;
  event.preventDefault();
  event.stopPropagation();
  try {
    invoke('log_event', { event: '[SECURITY] Wciśnięty prawy klawisz funkcyjny - zablokowany' }).catch(() => {});
  } catch {
    // a log line that cannot be sent is dropped
  }
}

export function wireMenuKey() {
  window.addEventListener('keydown', blockMenuKey, true);
  window.addEventListener('keyup', blockMenuKey, true);
}
