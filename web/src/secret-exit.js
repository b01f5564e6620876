// The committee's way out during the examination: Ctrl+Shift+Q with the focus
// outside any text field opens a password prompt; the secret exit password
// ends the program.
import { invoke } from './framework.js';
import { layerStands, openLayer } from './layers.js';
import { logEvent, logUserEvent } from './services.js';
import { switchExamMode } from './editor/exam-mode.js';

export const TRIGGER_PAUSE_MS = 1200;

export function isSecretExitCombination(event) {
  return (event.ctrlKey || event.metaKey) && event.shiftKey && String(event.key).toLowerCase() === 'q';
}

export function isEditableFocus(element) {
  if (!element) return false;
  const tag = element.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || element.isContentEditable === true;
}

// deps: ask() -> Promise<text|undefined>, invoke(command, args) -> Promise,
// logEvent, logUserEvent, switchExamMode(enabled), showWrongPassword(),
// reportFailure(...args)
export async function runSecretExit(deps) {
  const password = await deps.ask();
  if (!password) return 'cancelled';
  let valid = false;
  try {
    valid = (await deps.invoke('validate_secret_exit_password', { password })) === true;
  } catch {
    valid = false;
  }
  if (!valid) {
    await deps.logEvent('Tajne wyjście: niepoprawne hasło');
    await deps.logUserEvent('Tajne wyjście do panelu admina: niepoprawne hasło');
    deps.showWrongPassword();
    return 'wrong';
  }
  await deps.logEvent('Tajne wyjście: poprawne hasło');
  await deps.logUserEvent('Wejście do panelu admina - poprawne hasło');
  deps.switchExamMode(false);
  try {
    await deps.invoke('really_close');
  } catch {
    try {
      await deps.invoke('save_and_exit');
    } catch (error) {
      deps.reportFailure('Sekretne zamknięcie nie powiodło się:', error);
    }
  }
  return 'closing';
}

export function askSecretExitPassword() {
  return new Promise((resolve) => {
    const overlay = document.createElement('div');
    overlay.id = 'secret-exit-overlay';
    Object.assign(overlay.style, {
      position: 'fixed',
      left: '0',
      top: '0',
      width: '100vw',
      height: '100vh',
      background: 'rgba(0,0,0,0.6)',
      zIndex: '20000',
      display: 'flex',
      alignItems: 'center',
      justifyContent: 'center',
    });
    const box = document.createElement('div');
    Object.assign(box.style, {
      background: '#fff',
      minWidth: '320px',
      borderRadius: '12px',
      padding: '22px 24px',
      boxSizing: 'border-box',
    });
    const title = document.createElement('div');
    title.textContent = 'Tajne wyjście — podaj hasło';
    Object.assign(title.style, { fontWeight: '600', marginBottom: '12px' });
    const input = document.createElement('input');
    input.type = 'password';
    input.id = 'secret-exit-input';
    input.placeholder = 'Hasło';
    Object.assign(input.style, { width: '100%', boxSizing: 'border-box', padding: '8px 10px', marginBottom: '14px' });
    const row = document.createElement('div');
    Object.assign(row.style, { display: 'flex', justifyContent: 'flex-end', gap: '10px' });
    const makeButton = (id, text, style) => {
      const button = document.createElement('button');
      button.type = 'button';
      button.id = id;
      button.textContent = text;
      Object.assign(button.style, { padding: '8px 18px', border: 'none', borderRadius: '6px', cursor: 'pointer', ...style });
      return button;
    };
    const cancel = makeButton('secret-exit-cancel', 'Anuluj', { background: '#e0e0e0' });
    const ok = makeButton('secret-exit-ok', 'OK', { background: '#1976d2', color: '#fff' });
    row.append(cancel, ok);
    box.append(title, input, row);
    overlay.appendChild(box);
    let layer = null;
    const finish = (value) => {
      overlay.remove();
      layer?.close();
      resolve(value);
    };
    const confirm = () => finish(input.value ? input.value : undefined);
    ok.addEventListener('click', confirm);
    cancel.addEventListener('click', () => finish(undefined));
    input.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        confirm();
      } else if (event.key === 'Escape') {
        event.preventDefault();
        finish(undefined);
      }
    });
    document.body.appendChild(overlay);
    layer = openLayer(overlay, { focus: input });
  });
}

function showWrongPasswordNotice() {
  const notice = document.createElement('div');
  notice.className = 'kes-secret-exit-wrong';
  notice.textContent = 'Niepoprawne hasło';
  Object.assign(notice.style, {
    position: 'fixed',
    right: '16px',
    bottom: '16px',
    zIndex: '20001',
    background: '#c62828',
    color: '#fff',
    padding: '10px 14px',
    borderRadius: '8px',
  });
  document.body.appendChild(notice);
  setTimeout(() => notice.remove(), 2200);
}

let triggerGuard = false;

function onSecretExitKey(event) {
  if (triggerGuard || !isSecretExitCombination(event)) return;
  if (isEditableFocus(document.activeElement)) return;
  // Not over a dialog or a warning: those keep their keys.
  if (layerStands()) return;
  triggerGuard = true;
  setTimeout(() => {
    triggerGuard = false;
  }, TRIGGER_PAUSE_MS);
  runSecretExit({
    ask: askSecretExitPassword,
    invoke,
    logEvent: (text) => Promise.resolve(logEvent(text)).catch(() => {}),
    logUserEvent: (text) => Promise.resolve(logUserEvent(text)).catch(() => {}),
    switchExamMode,
    showWrongPassword: showWrongPasswordNotice,
    reportFailure: (...args) => console.error(...args),
  }).catch((error) => console.error('Sekretne zamknięcie nie powiodło się:', error));
}

export function registerSecretExitKey() {
  window.addEventListener('keydown', onSecretExitKey);
}
