// Supervision on the editor screen: the power and drive banners, and the
// overlays that record the candidate leaving the room or the station.
import { invoke } from '../framework.js';
import { openLayer } from '../layers.js';
import { logEvent, logUserEvent } from '../services.js';
import { showEditorToast } from './toast.js';
import { createPowerDriveWatch } from './power-drive-watch.js';

const BANNER_COLOURS = { warn: '#e53935', error: '#b71c1c', success: '#2e7d32' };

export function showEditorBanner(id, text, kind = 'info') {
  const existing = document.getElementById(id);
  if (existing) {
    existing.textContent = String(text);
    return existing;
  }
  const banner = document.createElement('div');
  banner.id = id;
  banner.textContent = String(text);
  Object.assign(banner.style, {
    position: 'fixed',
    top: '54px',
    left: '0',
    width: '100%',
    boxSizing: 'border-box',
    zIndex: '20000',
    padding: '12px 18px',
    textAlign: 'center',
    fontWeight: '700',
    color: '#fff',
    boxShadow: '0 2px 12px #0003',
    background: BANNER_COLOURS[kind] || '#1976d2',
  });
  document.body.appendChild(banner);
  return banner;
}

export function removeEditorBanner(id) {
  document.getElementById(id)?.remove();
}

const quietly = (promise) => Promise.resolve(promise).catch(() => {});

let watch = null;

export function checkPowerAndDrive() {
  return watch ? watch.checkPowerAndDrive() : Promise.resolve();
}

// First checks at once, then passes 30 s later and every 180 s.
export function startPowerDriveWatch() {
  watch = createPowerDriveWatch({
    invoke: (command) => invoke(command),
    showBanner: showEditorBanner,
    removeBanner: removeEditorBanner,
    toast: showEditorToast,
    logEvent: (text) => quietly(logEvent(text)),
    logUserEvent: (text) => quietly(logUserEvent(text)),
    warn: (...args) => console.warn(...args),
  });
  const started = watch.firstChecks().then(() => {
    const repeating = setInterval(checkPowerAndDrive, 180000);
    setTimeout(checkPowerAndDrive, 30000);
    window.addEventListener('unload', () => clearInterval(repeating));
  });
  return started;
}

export function showAwayOverlay({ color, text, textColor = '#fff', returnLog, iconSvg = null }, onReturn = null) {
  const overlay = document.createElement('div');
  overlay.className = 'kes-away-overlay';
  Object.assign(overlay.style, {
    position: 'fixed',
    left: '0',
    top: '0',
    width: '100vw',
    height: '100vh',
    zIndex: '10020',
    background: color,
    overflow: 'hidden',
    display: 'flex',
    flexDirection: 'column',
    alignItems: 'center',
    justifyContent: 'center',
  });
  const caption = document.createElement('div');
  caption.textContent = text;
  Object.assign(caption.style, {
    fontSize: '2.2rem',
    color: textColor,
    fontWeight: '600',
    letterSpacing: '2px',
    marginBottom: '36px',
  });
  const back = document.createElement('button');
  back.type = 'button';
  back.id = 'return-btn';
  back.textContent = 'Powrót';
  Object.assign(back.style, {
    padding: '18px 45px',
    fontSize: '1.2rem',
    borderRadius: '10px',
    border: 'none',
    background: '#fff',
    color,
    fontWeight: '700',
    boxShadow: '0 2px 18px #0006',
    cursor: 'pointer',
  });
  overlay.append(caption, back);
  if (iconSvg) {
    const icon = iconSvg.cloneNode(true);
    const mask = 'linear-gradient(to bottom, transparent, #000)';
    icon.setAttribute('width', '100%');
    icon.setAttribute('height', '100%');
    Object.assign(icon.style, {
      position: 'absolute',
      width: 'min(60vw, 60vh)',
      height: 'min(60vw, 60vh)',
      right: '2.2vw',
      bottom: '2.2vh',
      color: textColor,
      opacity: '0.3',
      pointerEvents: 'none',
      maskImage: mask,
      webkitMaskImage: mask,
    });
    icon.style.setProperty('-webkit-mask-image', mask);
    overlay.appendChild(icon);
  }
  // While the candidate is away the overlay holds the focus, and nothing
  // reaches the sheet; on the return the sheet has its focus and caret again.
  document.body.appendChild(overlay);
  const layer = openLayer(overlay);
  // One return, however often "Powrót" is pressed before the overlay goes.
  back.addEventListener('click', async () => {
    await quietly(logEvent(returnLog));
    await quietly(logUserEvent(returnLog));
    overlay.remove();
    layer.close();
    onReturn?.();
  }, { once: true });
  return overlay;
}

const AWAY = [
  { button: 'wc-btn', line: 'Opuszczenie sali egzaminacyjnej', color: '#111', returnLog: 'Powrót na salę egzaminacyjną' },
  { button: 'sip-btn', line: 'Opuszczenie stanowiska', color: '#821330', returnLog: 'Powrót na stanowisko' },
];

// One absence at a time: from the press on either button until "Powrót",
// further presses (a double click, a click on the other button while the
// leaving lines are written) log nothing and add no overlay.
let away = false;

export function wireAwayButtons() {
  for (const spec of AWAY) {
    const button = document.getElementById(spec.button);
    button?.addEventListener('click', async () => {
      if (away) return;
      away = true;
      await quietly(logEvent(spec.line));
      await quietly(logUserEvent(spec.line));
      const options = {
        color: spec.color,
        text: spec.line,
        textColor: '#fff',
        returnLog: spec.returnLog,
        iconSvg: button.querySelector('svg'),
      };
      showAwayOverlay(options, () => {
        away = false;
      });
    });
  }
}
