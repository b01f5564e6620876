// The start-up checks screen "Status Kontroli": six conditions of the
// computer, the list of open user programs, and the way on to the identity
// screens (directly, or through an administrator's override).
import { element } from './dom.js';
import { invoke } from './framework.js';
import { logEvent, logUserEvent } from './services.js';
import { showIdentityEntry } from './identity.js';
import {
  closablePids,
  continueEnabled,
  displayScaleText,
  filterUserPrograms,
  isExamDrivePath,
  programLine,
} from './programs.js';

// ---------------------------------------------------------------- the checks

export async function checkRunningFromUsb() {
  try {
    return isExamDrivePath(await invoke('get_current_exe_path'));
  } catch {
    return false;
  }
}

export async function checkOnAcPower() {
  try {
    return (await invoke('is_on_ac_power')) === true;
  } catch {
    return false;
  }
}

export async function checkAdminRights() {
  try {
    return (await invoke('is_running_as_admin')) === true;
  } catch (error) {
    console.error('Błąd podczas sprawdzania uprawnień administratora:', error);
    return false;
  }
}

export async function checkDisplayScale() {
  try {
    const record = await invoke('check_windows_display_scale');
    return record && typeof record === 'object' ? record : { is_100: false };
  } catch (error) {
    console.error('Błąd podczas sprawdzania skalowania ekranu:', error);
    return { is_100: false };
  }
}

export async function listUserProgramWindows() {
  try {
    return filterUserPrograms(await invoke('list_open_program_windows'));
  } catch (error) {
    console.error('Błąd podczas sprawdzania otwartych programów:', error);
    return [];
  }
}

// Whether the administrator's override lets the candidate pass failed checks;
// a failed question counts as no.
async function restartOverrideEnabled() {
  try {
    return (await invoke('check_restart_override_enabled')) === true;
  } catch (error) {
    console.error('Błąd podczas sprawdzania flagi restart override:', error);
    return false;
  }
}

export async function checkAutoplayDisabled() {
  try {
    return (await invoke('is_autoplay_disabled')) === true;
  } catch (error) {
    console.error('Błąd podczas sprawdzania autoodtwarzania:', error);
    return false;
  }
}

// ---------------------------------------------------------------- checking overlay

const OVERLAY_ID = 'status-check-overlay';
let blinkTimer = null;

function showCheckingOverlay() {
  if (document.getElementById(OVERLAY_ID)) return;
  const overlay = document.createElement('div');
  overlay.id = OVERLAY_ID;
  Object.assign(overlay.style, {
    position: 'fixed',
    inset: '0',
    background: '#eceff3',
    zIndex: '30000',
    display: 'flex',
    justifyContent: 'center',
    alignItems: 'center',
  });
  const text = document.createElement('div');
  text.id = OVERLAY_ID + '-text';
  text.textContent = 'Trwa sprawdzanie Twojego komputera, czekaj...';
  Object.assign(text.style, { fontWeight: 'bold', fontSize: '1.25rem', color: '#111', opacity: '1' });
  overlay.appendChild(text);
  document.body.appendChild(overlay);
  if (blinkTimer !== null) clearInterval(blinkTimer);
  blinkTimer = setInterval(() => {
    text.style.opacity = text.style.opacity === '1' ? '0.15' : '1';
  }, 600);
}

function removeCheckingOverlay() {
  if (blinkTimer !== null) {
    clearInterval(blinkTimer);
    blinkTimer = null;
  }
  const overlay = document.getElementById(OVERLAY_ID);
  if (overlay) overlay.remove();
}

// ---------------------------------------------------------------- the screen

function statusItem(id, passed, text) {
  const item = element('li', { id });
  item.appendChild(
    element('span', {
      text: passed ? '✔' : '✘',
      style: { color: passed ? '#2e7d32' : '#c62828', fontWeight: 'bold' },
    }),
  );
  item.appendChild(element('span', { text }));
  return item;
}

export async function showStatusScreen(rootId) {
  const root = document.getElementById(rootId);
  if (!root) return;

  showCheckingOverlay();
  const usb = await checkRunningFromUsb();
  const power = await checkOnAcPower();
  const admin = await checkAdminRights();
  const display = await checkDisplayScale();
  const programs = await listUserProgramWindows();
  const autoplay = await checkAutoplayDisabled();
  const displayOk = display.is_100 === true;
  const allPassed = usb && power && admin && displayOk && programs.length === 0 && autoplay;
  // Asked while the overlay still covers the screen, so that the screen shows
  // whole: an override box that appeared a moment later would push the
  // continue button down from under a click that was aimed at it.
  const overrideEnabled = !allPassed && (await restartOverrideEnabled());
  removeCheckingOverlay();

  const box = element('div', {
    id: 'status-box',
    className: 'check-status-macos',
    style: { background: '#fff', maxWidth: '700px' },
  });
  box.appendChild(element('h2', { text: 'Status Kontroli' }));
  box.appendChild(element('hr'));
  const list = element('ul', { className: 'status-list' });
  list.append(
    statusItem('usb-status', usb, 'Aplikacja uruchomiona z pendrive'),
    statusItem('power-status', power, 'Zasilanie z zasilacza'),
    statusItem('admin-status', admin, 'Uruchomiono z uprawnieniami administratora'),
    statusItem('display-scale-status', displayOk, displayScaleText(display)),
    statusItem('autoplay-status', autoplay, 'Autoodtwarzanie systemu - wyłączone'),
    statusItem(
      'open-programs-status',
      programs.length === 0,
      programs.length === 0
        ? 'Otwarte programy użytkownika - brak'
        : 'Otwarte programy użytkownika: ' + programs.length,
    ),
  );
  box.appendChild(list);

  if (programs.length > 0) {
    const listBox = element('div', {
      id: 'open-programs-list',
      style: {
        background: '#fff4f4',
        border: '1px solid #f1b2b2',
        borderRadius: '8px',
        maxHeight: '140px',
        overflowY: 'auto',
        padding: '8px 12px',
        textAlign: 'left',
        fontSize: '0.95rem',
      },
    });
    for (const entry of programs) listBox.appendChild(element('div', { text: programLine(entry) }));
    box.appendChild(listBox);
    box.appendChild(
      element('div', {
        text: 'Otwórz Menedżer zadań (Ctrl+Shift+Esc) → zakładka Szczegóły, zakończ kolejno procesy',
        style: { color: '#777', fontSize: '0.9rem', margin: '8px 0 16px' },
      }),
    );
  }

  const row = element('div', {
    style: { display: 'flex', justifyContent: 'center', gap: '12px', margin: '12px 0' },
  });
  const exitButton = element('button', {
    id: 'exit-btn',
    className: 'btn-macos',
    text: '✕ Zamknij i popraw',
    style: { background: '#c62828', color: '#fff', fontWeight: 'bold', margin: '0' },
  });
  row.appendChild(exitButton);
  let closeListedButton = null;
  if (programs.length > 0) {
    closeListedButton = element('button', {
      id: 'close-listed-programs-btn',
      className: 'btn-macos',
      text: 'Zamknij wymienione aplikacje',
      style: { background: '#bfe8ff', fontWeight: 'bold', margin: '0' },
    });
    row.appendChild(closeListedButton);
  }
  box.appendChild(row);
  box.appendChild(element('hr'));

  const override = element('div', {
    id: 'override-container',
    className: 'checkbox-override',
    style: { display: overrideEnabled ? '' : 'none' },
  });
  const overrideCheck = element('input', { id: 'override-check' });
  overrideCheck.type = 'checkbox';
  const overrideLabel = element('label', {
    text: 'Przechodzę dalej pomimo nie spełnienia wszystkich kryteriów statusu.',
  });
  overrideLabel.htmlFor = 'override-check';
  override.append(overrideCheck, overrideLabel);
  box.appendChild(override);

  const continueButton = element('button', {
    id: 'continue-btn',
    className: 'btn-macos',
    text: '✓ Przejdź do egzaminu',
    style: { background: '#4caf50', color: '#fff', fontWeight: 'bold' },
  });
  const applyContinueRule = () => {
    continueButton.disabled = !continueEnabled(allPassed, overrideCheck.checked);
  };
  applyContinueRule();
  overrideCheck.addEventListener('change', applyContinueRule);
  box.appendChild(continueButton);

  const adminButton = element('button', {
    id: 'admin-shortcut',
    text: 'A',
    style: {
      position: 'fixed',
      left: '8px',
      bottom: '8px',
      width: '26px',
      height: '26px',
      padding: '0',
      fontSize: '12px',
      background: '#ccc',
      color: '#333',
      border: '1px solid #aaa',
      borderRadius: '4px',
      opacity: '0.65',
      cursor: 'pointer',
    },
  });
  adminButton.title = 'Panel administratora';

  root.replaceChildren(box, adminButton);

  continueButton.addEventListener('click', () => {
    box.classList.add('box-animate-up');
    setTimeout(() => showIdentityEntry(root), 700);
  });

  exitButton.addEventListener('click', async () => {
    try {
      await invoke('clear_exam_lock');
      await logEvent(
        '[frontend] Wyczyszczono blokadę egzaminu z planszy Status Kontroli - klawisz Zamknij i popraw',
      );
      await logUserEvent('Zamknieto aplikacje na etapie sprawdzania status kontroli');
      await invoke('really_close');
    } catch (error) {
      console.error('Błąd podczas zamykania programu:', error);
    }
  });

  if (closeListedButton) {
    closeListedButton.addEventListener('click', async () => {
      closeListedButton.disabled = true;
      try {
        const answer = await invoke('close_program_windows_by_pid', { pids: closablePids(programs) });
        await logEvent('[status] Zamknięto aplikacje z listy statusu (PID): ' + String(answer));
        await logUserEvent('Zamknieto aplikacje z listy statusu: ' + String(answer));
      } catch (error) {
        console.error('Błąd podczas zamykania aplikacji z listy:', error);
      }
      await showStatusScreen(rootId);
    });
  }

  adminButton.addEventListener('click', () => {
    window.dispatchEvent(new CustomEvent('open-admin-panel'));
  });
}
