// Watches mains power and the examination drive while the candidate writes.
// The host and the screen are passed in, so that the rules can be exercised
// without a page.

export const POWER_BANNER = 'power-warning';
export const DRIVE_BANNER = 'pendrive-warning';
export const POWER_LOST_TEXT = 'Zasilanie odłączone';
export const DRIVE_LOST_TEXT = 'Pendrive odłączony — zareaguj i wepnij pendrive';

// deps: invoke(command) -> Promise, showBanner(id, text, kind), removeBanner(id),
// toast(text, kind), logEvent(text), logUserEvent(text), warn(...args)
export function createPowerDriveWatch(deps) {
  const state = { power: true, drive: true };

  async function ask(command) {
    return (await deps.invoke(command)) === true;
  }

  // The first checks: a failure counts as present, nothing is logged.
  async function firstChecks() {
    state.power = await ask('is_on_ac_power').catch(() => true);
    if (!state.power) deps.showBanner(POWER_BANNER, POWER_LOST_TEXT, 'warn');
    state.drive = await ask('is_exam_drive_connected').catch(() => true);
    if (!state.drive) deps.showBanner(DRIVE_BANNER, DRIVE_LOST_TEXT, 'error');
  }

  async function powerHalf() {
    let now;
    try {
      now = await ask('is_on_ac_power');
    } catch {
      return;
    }
    if (!now && state.power) {
      deps.showBanner(POWER_BANNER, POWER_LOST_TEXT, 'warn');
      deps.logEvent('Zasilanie  - brak, praca na baterii');
    } else if (now && !state.power) {
      deps.removeBanner(POWER_BANNER);
      deps.toast('Zasilanie podłączone', 'success');
      deps.logEvent('Zasilanie podlaczone');
    }
    state.power = now;
  }

  async function driveHalf() {
    let now;
    try {
      now = await ask('is_exam_drive_connected');
    } catch {
      return;
    }
    if (!now && state.drive) {
      deps.showBanner(DRIVE_BANNER, DRIVE_LOST_TEXT, 'error');
      deps.logEvent('[SECURITY] Pendrive odłączony podczas egzaminu');
      deps.logUserEvent('Pendrive odłączony podczas egzaminu');
    } else if (now && !state.drive) {
      try {
        const closed = Number((await deps.invoke('close_explorer_windows_on_usb_start')) || 0);
        if (closed > 0) {
          deps.logEvent(`[SECURITY] Zamknięto okna Explorera po ponownym podłączeniu pendrive: ${closed}`);
          deps.logUserEvent(`Zamknięto okna Explorera po reconnect pendrive: ${closed}`);
        }
      } catch (error) {
        deps.warn('Nie udało się zamknąć okien Explorera po reconnect pendrive:', error);
      }
      deps.removeBanner(DRIVE_BANNER);
      deps.toast('Pendrive ponownie podłączony', 'success');
      deps.logEvent('[SECURITY] Pendrive ponownie podłączony');
      deps.logUserEvent('Pendrive ponownie podłączony');
    }
    state.drive = now;
  }

  async function checkPowerAndDrive() {
    await powerHalf();
    await driveHalf();
  }

  return { state, firstChecks, checkPowerAndDrive };
}
