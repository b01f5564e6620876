// The page's start: the window-wide guards installed when the script loads,
// and the start-up sequence that prepares the computer and picks the first
// screen (the administrator panel on a locked copy, else the checks screen).
import { invoke, mainWindow, onCloseRequested } from './framework.js';
import { logEvent, logUserEvent } from './services.js';
import { listenForBlockedApps, listenForBlockedAppsAtStartup } from './blocked-apps.js';
import { showAdminPanel } from './admin.js';
import { showStatusScreen } from './checks.js';

export { listenForBlockedApps };

export const OPEN_ADMIN_PANEL_EVENT = 'open-admin-panel';

// 1 only when `blokapp` reads as the number 1.
export function lockModeFrom(flags) {
  if (!flags || typeof flags !== 'object') return 0;
  return Number(flags.blokapp) === 1 ? 1 : 0;
}

let lockMode = 0;
export const currentLockMode = () => lockMode;

// What the key filter does with one key-down: 'cancel' (no reload), a log
// line for copying and pasting, or nothing.
export function keyFilterAction(event) {
  const modifier = event.ctrlKey || event.metaKey;
  if (event.key === 'F5' || (modifier && event.key === 'r')) return { cancel: true };
  if (modifier && event.key === 'c') return { log: 'Uzyto ctrl+c' };
  if (modifier && event.key === 'v') return { log: 'Uzyto ctrl+v' };
  return null;
}

// The window is never closed by a close request; the program ends only
// through really_close.
export function installGuards() {
  onCloseRequested((event) => {
    logEvent('Próba zamkniecia aplikacji');
    event.preventDefault();
  }).catch((error) => console.error('close guard:', error));
  window.addEventListener('beforeunload', () => {
    logEvent('Zamkniecie programu');
  });
  window.addEventListener(
    'keydown',
    (event) => {
      const action = keyFilterAction(event);
      if (!action) return;
      if (action.cancel) {
        event.preventDefault();
        event.stopPropagation();
        return;
      }
      logEvent(action.log);
    },
    true,
  );
}

export async function checkIfLocked() {
  try {
    return (await invoke('check_exam_status')) === true;
  } catch (error) {
    console.error('[checkIfLocked] Error:', error);
    try {
      await invoke('log_event', { event: '[ERROR] checkIfLocked failed: ' + String(error) });
    } catch (logError) {
      console.error('Failed to log error:', logError);
    }
    return false;
  }
}

export async function clearClipboardOnStartup() {
  try {
    const clipboard = navigator.clipboard;
    if (!clipboard || typeof clipboard.writeText !== 'function') return;
    await clipboard.writeText('');
    await logEvent('Wyczyszczono schowek (navigator)');
  } catch {
    // an unwritable clipboard is no reason to stop
  }
}

export async function runStartup() {
  try {
    lockMode = lockModeFrom(await invoke('get_app_runtime_flags'));
  } catch {
    lockMode = 0;
  }
  logEvent('Uruchomienie programu');
  listenForBlockedAppsAtStartup().catch((error) => console.error('blocked-app listener:', error));
  try {
    await clearClipboardOnStartup();
  } catch (error) {
    console.warn('clearClipboardOnStartup error:', error);
  }

  let exePath = null;
  try {
    exePath = await invoke('get_current_exe_path');
  } catch {
    exePath = null;
  }
  await logUserEvent(
    exePath === null ? 'Uruchomiono aplikacje: (nie udalo sie pobrac sciezki)' : 'Uruchomiono aplikacje: ' + exePath,
  );

  try {
    const closed = Number((await invoke('close_explorer_windows_on_usb_start')) ?? 0);
    if (closed > 0) await logUserEvent('Zamknieto okna Explorera przy starcie z pendrive: ' + closed);
  } catch (error) {
    console.warn('Nie udało się zamknąć okien Explorera na starcie:', error);
  }

  mainWindow.setFullscreen(true).catch((error) => console.warn('full screen:', error));

  const root = document.getElementById('app');
  if (!root) return;
  window.addEventListener(OPEN_ADMIN_PANEL_EVENT, () => {
    showAdminPanel(root);
  });

  if (lockMode === 1) {
    if (await checkIfLocked()) {
      await showAdminPanel(root);
      return;
    }
  } else {
    await logEvent('[INFO] Tryb bez blokady aplikacji (Blokapp=0)');
  }
  await showStatusScreen('app');
}
