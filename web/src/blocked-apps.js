// The page's two listeners for a forbidden application reported by the host.
import { invoke, listen } from './framework.js';
import { logEvent, logUserEvent } from './services.js';
import { showSecurityWarning } from './monitor.js';

export const BLOCKED_APP_EVENT = 'blocked-app-running';

export function blockedAppName(payload) {
  if (payload === undefined || payload === null) return 'Niedozwolona aplikacja';
  const name = String(payload);
  return name === '' ? 'Niedozwolona aplikacja' : name;
}

export function blockedAppMessage(payload) {
  return 'Wykryto uruchomioną niedozwoloną aplikację: ' + blockedAppName(payload) + '!';
}

// Start-up listener: stops the examination with the security overlay, whose
// button ends the program.
export function listenForBlockedAppsAtStartup() {
  return listen(BLOCKED_APP_EVENT, (event) => {
    showSecurityWarning(blockedAppMessage(event.payload), () => invoke('really_close'));
  });
}

// Editor listener: writes the report to both logs; the overlay is the
// start-up listener's.
export function listenForBlockedApps() {
  return listen(BLOCKED_APP_EVENT, async (event) => {
    const name = blockedAppName(event.payload);
    await logEvent('[SECURITY] Host kestrio watchdog wykrył niedozwoloną aplikację: ' + name);
    await logUserEvent('Wykryto uruchomioną niedozwoloną aplikację: ' + name);
  }).catch((error) => {
    console.error('listenForBlockedApps:', error);
  });
}
