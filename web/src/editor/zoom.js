// Zoom of the editor sheet, remembered in local storage across starts.
import { editorSheet } from './selection.js';
import { showEditorToast } from './toast.js';
import { scheduleToolbarRefresh } from './toolbar.js';

export const ZOOM_KEY = 'kes_editor_zoom';
export const ZOOM_MIN = 0.5;
export const ZOOM_MAX = 3;

const clamp = (value) => Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, value));
const hundredth = (value) => Math.round(value * 100) / 100;

// The factor a stored text gives; null when nothing usable is stored.
export function storedZoomFactor(text) {
  if (text === null || text === undefined || text === '') return null;
  const value = parseFloat(text);
  return clamp(Number.isNaN(value) || value === 0 ? 1 : value);
}

export const zoomStepIn = (factor) => Math.min(ZOOM_MAX, hundredth(factor + 0.1));
export const zoomStepOut = (factor) => Math.max(ZOOM_MIN, hundredth(factor - 0.1));
export const zoomPercent = (factor) => Math.round(factor * 100);

let factor = 1;

export function currentZoom() {
  return factor;
}

export function applyEditorZoom() {
  try {
    const sheet = editorSheet();
    if (sheet) sheet.style.zoom = String(factor);
    try {
      localStorage.setItem(ZOOM_KEY, String(factor));
    } catch {
      // storage refused: the factor still applies for this run
    }
    showEditorToast(`Zoom: ${zoomPercent(factor)}%`, 'info');
  } catch (error) {
    console.warn('applyEditorZoom error', error);
  }
}

export function zoomEditorIn() {
  factor = zoomStepIn(factor);
  applyEditorZoom();
  scheduleToolbarRefresh();
}

export function zoomEditorOut() {
  factor = zoomStepOut(factor);
  applyEditorZoom();
  scheduleToolbarRefresh();
}

function resetZoom() {
  factor = 1;
  applyEditorZoom();
  scheduleToolbarRefresh();
}

function onZoomKey(event) {
  if (!(event.ctrlKey || event.metaKey)) return;
  const sheet = editorSheet();
  const focused = document.activeElement;
  if (!sheet || !focused || !sheet.contains(focused)) return;
  const actions = { '+': zoomEditorIn, '=': zoomEditorIn, '-': zoomEditorOut, 0: resetZoom };
  const action = actions[event.key];
  if (!action) return;
  event.preventDefault();
  action();
}

export function buildZoomControls() {
  const box = document.createElement('div');
  box.id = 'zoom-floating-controls';
  Object.assign(box.style, {
    position: 'fixed',
    left: '15px',
    top: '50%',
    transform: 'translateY(-50%)',
    display: 'flex',
    flexDirection: 'column',
    gap: '20px',
    zIndex: '10002',
  });
  for (const [id, face, title] of [
    ['zoom-in-btn', '+', 'Powiększ (Ctrl +)'],
    ['zoom-out-btn', '-', 'Pomniejsz (Ctrl -)'],
  ]) {
    const button = document.createElement('button');
    button.type = 'button';
    button.id = id;
    button.title = title;
    button.textContent = face;
    Object.assign(button.style, {
      width: '36px',
      height: '36px',
      background: '#fff',
      border: '1px solid #cfcfcf',
      borderRadius: '8px',
      fontSize: '24px',
      lineHeight: '1',
      padding: '0',
      cursor: 'pointer',
    });
    box.appendChild(button);
  }
  return box;
}

// Reads the remembered factor, applies it (with its notice) and wires the
// buttons and the Ctrl keys.
export function wireZoom() {
  try {
    const stored = storedZoomFactor(localStorage.getItem(ZOOM_KEY));
    if (stored !== null) factor = stored;
  } catch {
    // unreadable storage: keep the factor
  }
  applyEditorZoom();
  document.getElementById('zoom-in-btn')?.addEventListener('click', zoomEditorIn);
  document.getElementById('zoom-out-btn')?.addEventListener('click', zoomEditorOut);
  document.addEventListener('keydown', onZoomKey, true);
}
