// Foreign-window monitor: when the page loses the focus to another program
// that stays in front for the confirmation delay, the examination is stopped
// by a red full-screen warning. The same module holds the security overlay for
// a forbidden application reported by the host.
import { invoke } from './framework.js';
import { openLayer } from './layers.js';
import { stopStoringWork } from './services.js';

export const CONFIRM_DELAY_MS = 10000;
export const ALLOWED_PROGRAMS = ['ping.exe', 'cmd.exe'];
// While the page stays without the focus and no foreign program was seen in
// front yet, the front is looked at again this often.
export const RELOOK_INTERVAL_MS = 500;

// Lower-case file name of a program path, Windows or POSIX separators.
export function exeFileName(path) {
  if (path === undefined || path === null || path === '') return '';
  const pieces = String(path).replace(/\\/g, '/').split('/');
  return pieces[pieces.length - 1].trim().toLowerCase();
}

// The foreground window as the host names it, "<process path> - <window
// title>"; the program part is what stands before the first " - ".
export function programPart(answer) {
  const text = answer === undefined || answer === null ? '' : String(answer);
  const at = text.indexOf(' - ');
  return at >= 0 ? text.slice(0, at) : text;
}

// The host's answer about the window in front: whether it is one of this
// program's own (the host knows its processes; no path or title can tell) and
// the program part of its name.
export function foregroundOf(answer) {
  const known = answer !== null && typeof answer === 'object';
  return { own: known && answer.own === true, part: programPart(known ? answer.window : '') };
}

export function isAllowedProgram(part) {
  return ALLOWED_PROGRAMS.includes(exeFileName(part));
}

// The monitor's state machine. Everything it reaches outside itself comes in
// through `deps`, so it runs the same against the page and against fakes.
export function createForeignWindowMonitor(deps) {
  const {
    invoke: call,
    showWarning,
    now = () => Date.now(),
    setTimer = (fn, ms) => setTimeout(fn, ms),
    clearTimer = (handle) => clearTimeout(handle),
    confirmDelayMs = () => CONFIRM_DELAY_MS,
    logError = (...args) => console.error(...args),
  } = deps;

  const state = {
    monitoringOff: true,
    externalAllowed: false,
    foreignPending: false,
    warningShown: false,
    confirmTimer: null,
    foreignName: undefined,
    suppressUntil: 0,
    // The page has lost the focus and not got it back; each loss is a new departure.
    blurred: false,
    departure: 0,
    relookTimer: null,
  };

  function clearConfirmTimer() {
    if (state.confirmTimer !== null) {
      clearTimer(state.confirmTimer);
      state.confirmTimer = null;
    }
  }

  function clearRelookTimer() {
    if (state.relookTimer !== null) {
      clearTimer(state.relookTimer);
      state.relookTimer = null;
    }
  }

  async function confirmForeign() {
    state.confirmTimer = null;
    if (!state.foreignPending || state.monitoringOff || state.externalAllowed) return;
    try {
      const { own, part } = foregroundOf(await call('check_active_window'));
      if (own || isAllowedProgram(part)) {
        state.foreignPending = false;
        return;
      }
      const before = exeFileName(state.foreignName);
      const current = exeFileName(part);
      if (!before || !current || before !== current) {
        state.foreignPending = false;
        return;
      }
      // Monitoring may have been switched off while the host answered.
      if (state.monitoringOff) return;
      showForeignWindowWarning(part);
    } catch (error) {
      logError('Błąd potwierdzania obcej aplikacji:', error);
      state.foreignPending = false;
    }
  }

  function showForeignWindowWarning(part) {
    if (state.warningShown) return;
    state.warningShown = true;
    showWarning(part);
  }

  function startConfirmation(part) {
    state.foreignName = part;
    state.foreignPending = true;
    clearConfirmTimer();
    state.confirmTimer = setTimer(confirmForeign, confirmDelayMs());
  }

  // The window manager names the new window in front only once it has handled
  // the change, which may come after the page was told that it lost the focus:
  // the first look may still find the program's own window, or no window at
  // all. Until the focus comes back, the front is looked at again.
  function relookLater(departure) {
    // An answer about an earlier departure leaves the later one's looks alone.
    if (departure !== state.departure || !state.blurred || state.monitoringOff) return;
    clearRelookTimer();
    state.relookTimer = setTimer(() => relook(departure), RELOOK_INTERVAL_MS);
  }

  async function relook(departure) {
    state.relookTimer = null;
    const current = () => state.blurred && state.departure === departure && !state.monitoringOff
      && !state.externalAllowed && now() >= state.suppressUntil;
    if (!current()) return;
    let front = null;
    try {
      front = foregroundOf(await call('check_active_window'));
    } catch {
      // No window in front yet, or the host could not tell: looked at again.
    }
    if (!current()) return;
    if (front === null || front.own || isAllowedProgram(front.part)) {
      relookLater(departure);
      return;
    }
    startConfirmation(front.part);
  }

  async function onBlur() {
    state.blurred = true;
    const departure = ++state.departure;
    clearRelookTimer();
    if (now() < state.suppressUntil || state.externalAllowed) return;
    try {
      const { own, part } = foregroundOf(await call('check_active_window'));
      if (own || isAllowedProgram(part)) {
        state.foreignPending = false;
        clearConfirmTimer();
        relookLater(departure);
        return;
      }
      startConfirmation(part);
    } catch (error) {
      logError('Błąd:', error);
      relookLater(departure);
    }
  }

  function onFocus() {
    state.blurred = false;
    clearRelookTimer();
    if (state.monitoringOff) return;
    clearConfirmTimer();
    if (state.externalAllowed) {
      state.externalAllowed = false;
      return;
    }
    if (state.foreignPending) state.foreignPending = state.warningShown;
  }

  return {
    state,
    onBlur,
    onFocus,
    enable() {
      state.monitoringOff = false;
      state.foreignPending = false;
      state.warningShown = false;
      clearConfirmTimer();
      clearRelookTimer();
    },
    disable() {
      state.monitoringOff = true;
      clearConfirmTimer();
      clearRelookTimer();
    },
    allowExternal() {
      state.externalAllowed = true;
    },
    clearAllowance() {
      state.externalAllowed = false;
    },
    suppressFor(ms) {
      const n = Number.isFinite(ms) && ms > 0 ? Math.floor(ms) : 0;
      state.suppressUntil = now() + n;
    },
  };
}

// ---------------------------------------------------------------- overlays

function coveringOverlay() {
  const overlay = document.createElement('div');
  Object.assign(overlay.style, {
    position: 'fixed',
    top: '0',
    left: '0',
    width: '100vw',
    height: '100vh',
    boxSizing: 'border-box',
    background: 'rgba(255,0,0,0.95)',
    zIndex: '999999',
    display: 'flex',
    flexDirection: 'column',
    justifyContent: 'center',
    alignItems: 'center',
    color: 'white',
    fontWeight: 'bold',
    fontSize: '2rem',
    textAlign: 'center',
    padding: '40px',
  });
  return overlay;
}

function line(text, style) {
  const element = document.createElement('div');
  element.textContent = text;
  Object.assign(element.style, style);
  return element;
}

function closeButton(id) {
  const button = document.createElement('button');
  button.id = id;
  button.textContent = 'Zamknij program';
  Object.assign(button.style, {
    padding: '15px 40px',
    fontSize: '1.2rem',
    background: 'white',
    color: '#c62828',
    border: 'none',
    borderRadius: '8px',
    cursor: 'pointer',
    fontWeight: 'bold',
  });
  return button;
}

// The web view's own close, for when the host cannot end the program.
function closeOwnWindow() {
  try {
    window.close();
  } catch (error) {
    console.error(error);
  }
}

// A warning ends the examination: from here on nothing reaches the work and
// nothing of it is stored again; the warning stays until the program ends.
function standAsLayer(overlay) {
  stopStoringWork();
  document.body.appendChild(overlay);
  openLayer(overlay);
  dropPointerTooltip(overlay);
}

// The engine shows the tooltip of what the pointer rests on (a title in the
// sheet, as long as the candidate made it) as a window of its own over the
// page, and keeps it there until it looks again at what lies under the
// pointer: it does so after a scroll under the pointer. A box over the whole
// warning (taking no clicks) is scrolled once and taken away, so that the
// tooltip goes as the warning comes, whether the pointer moves or not.
function dropPointerTooltip(overlay) {
  const box = document.createElement('div');
  Object.assign(box.style, { position: 'fixed', inset: '0', overflow: 'scroll', opacity: '0', pointerEvents: 'none' });
  const inside = document.createElement('div');
  inside.style.height = '200%';
  box.appendChild(inside);
  overlay.appendChild(box);
  box.scrollTop = 1;
  setTimeout(() => box.remove(), 500);
}

const WARNING_TITLE = '⚠️ OSTRZEŻENIE BEZPIECZEŃSTWA ⚠️';
const WARNING_SIGN = '⚠️';

// The warning sign drawn by the page itself: a computer without a colour emoji
// font draws U+26A0 U+FE0F as blank space. Our own yellow triangle with a
// black "!" (shapes only, no text, so no font is needed).
const WARNING_SIGN_IMAGE = 'url("data:image/svg+xml,' + encodeURIComponent(
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 90">'
  + '<path d="M50 4 L96 86 H4 Z" fill="#ffd600" stroke="#1a1a1a" stroke-width="6" stroke-linejoin="round"/>'
  + '<rect x="44" y="30" width="12" height="32" rx="5" fill="#1a1a1a"/>'
  + '<circle cx="50" cy="73" r="6.5" fill="#1a1a1a"/>'
  + '</svg>') + '")';

// The title keeps its text as it is (what is read, selected or copied); each
// sign stands in its own box that shows the image in place of the glyph,
// whatever fonts the computer has, so the title looks the same everywhere.
function titleLine(style) {
  const element = line('', style);
  const parts = WARNING_TITLE.split(WARNING_SIGN);
  parts.forEach((text, index) => {
    if (index > 0) {
      const sign = document.createElement('span');
      sign.className = 'warning-sign';
      sign.textContent = WARNING_SIGN;
      Object.assign(sign.style, {
        display: 'inline-block',
        width: '1.15em',
        height: '1.03em',
        verticalAlign: '-0.12em',
        overflow: 'hidden',
        whiteSpace: 'nowrap',
        // The glyph, if any font draws it, is pushed out of the box and clipped.
        textIndent: '3em',
        color: 'transparent',
        background: `${WARNING_SIGN_IMAGE} center / contain no-repeat`,
      });
      element.append(sign);
    }
    if (text) element.append(text);
  });
  return element;
}
const WARNING_STOPPED = 'Egzamin został przerwany. Wezwij osobę z komisji.';

function buildForeignWindowWarning(part) {
  const overlay = coveringOverlay();
  const box = document.createElement('div');
  box.style.maxWidth = '900px';
  box.append(
    titleLine({ fontSize: '2.5rem', marginBottom: '30px' }),
    line('Wykryto uruchomienie obcej aplikacji!', { marginBottom: '20px' }),
    line('Aktywna aplikacja: ' + part, { fontSize: '1.2rem', marginBottom: '30px' }),
    line(WARNING_STOPPED, { fontSize: '1.45rem', marginBottom: '40px' }),
  );
  const button = closeButton('external-warning-close');
  button.addEventListener('click', () => {
    invoke('really_close').catch(closeOwnWindow);
  });
  box.appendChild(button);
  overlay.appendChild(box);
  standAsLayer(overlay);
}

let securityWarningShown = false;

// Shown at most once per page life; a second report and its action are ignored.
export function showSecurityWarning(message, closeAction) {
  if (securityWarningShown) return;
  securityWarningShown = true;
  const overlay = coveringOverlay();
  const box = document.createElement('div');
  box.style.maxWidth = '800px';
  box.append(
    titleLine({ fontSize: '2.5rem', marginBottom: '30px' }),
    line(message, { marginBottom: '20px' }),
    line(WARNING_STOPPED, { fontSize: '1.45rem', marginBottom: '30px' }),
  );
  const button = closeButton('security-warning-close');
  button.addEventListener('click', async () => {
    try {
      await closeAction();
    } catch {
      closeOwnWindow();
    }
  });
  box.appendChild(button);
  overlay.appendChild(box);
  standAsLayer(overlay);
}

// ---------------------------------------------------------------- the page's monitor

// Under WebDriver automation (test builds only) the end-to-end tests may set a
// shorter confirmation delay; the shipped program cannot be automated.
function pageConfirmDelay() {
  const settings = typeof window !== 'undefined' ? window.__kestrioTestSettings : undefined;
  const wanted = settings && settings.foreignWindowDelayMs;
  if (globalThis.navigator && navigator.webdriver === true && Number.isFinite(wanted) && wanted >= 0) {
    return wanted;
  }
  return CONFIRM_DELAY_MS;
}

const monitor = createForeignWindowMonitor({
  invoke,
  showWarning: buildForeignWindowWarning,
  confirmDelayMs: pageConfirmDelay,
});

export const enableActiveWindowMonitoring = () => monitor.enable();
export const disableActiveWindowMonitoring = () => monitor.disable();
export const allowExternalWindow = () => monitor.allowExternal();
export const clearExternalWindowAllowance = () => monitor.clearAllowance();
export const suppressExternalDetectionFor = (ms) => monitor.suppressFor(ms);

if (typeof window !== 'undefined' && typeof window.addEventListener === 'function') {
  window.addEventListener('blur', () => monitor.onBlur());
  window.addEventListener('focus', () => monitor.onFocus());
}
