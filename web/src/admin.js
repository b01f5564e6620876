// The committee's panel: unlocking a locked copy with the administrator
// password, the maintenance actions, and a viewer of the system log. It has
// no way back to the other screens; it ends with closing the program.
import { element } from './dom.js';
import { invoke } from './framework.js';
import { logEvent, logUserEvent, readLog } from './services.js';
import { askYesNo } from './dialog.js';

const FAILURE_COLOUR = '#e33';
const SUCCESS_COLOUR = '#1a5f1a';

export async function unlockWithAdminPassword(password) {
  try {
    await invoke('reset_exam_config', { adminPass: password });
    return true;
  } catch {
    return false;
  }
}

const buttonStyle = (background, color) => ({
  background,
  color,
  border: 'none',
  borderRadius: '6px',
  padding: '8px 16px',
  fontSize: '1rem',
  cursor: 'pointer',
});

// The three maintenance actions: question, host command, log lines, texts.
export const MAINTENANCE_ACTIONS = [
  {
    id: 'admin-clear-log-btn',
    label: 'Wyczyść log',
    style: buttonStyle('#f0ad4e', '#000'),
    question: ['Na pewno wyczyścić plik loga?', 'Operacji nie można cofnąć.'],
    command: 'clear_log_file',
    systemLog: '[admin] Wyczyszczono plik loga',
    reloadViewer: true,
    success: 'Plik loga został wyczyszczony.',
    failure: 'Błąd podczas czyszczenia loga.',
  },
  {
    id: 'admin-clear-backups-btn',
    label: 'Wyczyść kopie bezpieczeństwa',
    style: buttonStyle('#d9534f', '#fff'),
    question: [
      'Na pewno usunąć wszystkie kopie bezpieczeństwa z folderu backup?',
      'Operacji nie można cofnąć.',
    ],
    command: 'clear_backup_files',
    systemLog: '[admin] Usunięto wszystkie kopie bezpieczeństwa',
    success: 'Wszystkie kopie bezpieczeństwa zostały usunięte.',
    failure: 'Błąd podczas usuwania kopii bezpieczeństwa.',
  },
  {
    id: 'admin-enable-override-btn',
    label: 'Włącz checkbox ponownego uruchomienia',
    style: buttonStyle('#5bc0de', '#fff'),
    question: [
      'Włączyć checkbox umożliwiający ponowne uruchomienie aplikacji podczas sprawdzania?',
      '',
      'To pozwoli użytkownikowi przejść dalej pomimo błędów w sprawdzaniu systemu.',
      '',
      'UWAGA: Flaga będzie aktywna przez 2 minuty lub do momentu podania identyfikatora.',
    ],
    command: 'enable_restart_override',
    systemLog: '[admin] Włączono checkbox ponownego uruchomienia (2 min)',
    userLog: 'Admin wlaczyl checkbox ponownego uruchomienia',
    success:
      'Checkbox ponownego uruchomienia został włączony na 2 minuty. Użytkownik może teraz uruchomić aplikację ponownie.',
    failure: 'Błąd podczas włączania checkboxa ponownego uruchomienia.',
  },
];

function buildLogViewer() {
  const viewer = element('div', {
    id: 'admin-log-viewer',
    style: {
      background: '#fafafa',
      border: '1px solid #ddd',
      borderRadius: '10px',
      maxWidth: '900px',
      margin: '24px auto',
      padding: '16px 20px',
      textAlign: 'left',
    },
  });
  viewer.appendChild(element('h3', { text: 'Podgląd logów aplikacji', style: { marginTop: '0' } }));
  const reloadButton = element('button', {
    id: 'admin-log-reload-btn',
    text: 'Odśwież log',
    style: buttonStyle('#e6e6e6', '#222'),
  });
  const area = element('pre', {
    id: 'admin-log-area',
    text: 'Wczytywanie loga...',
    style: {
      whiteSpace: 'pre-wrap',
      wordBreak: 'break-word',
      fontFamily: 'monospace',
      maxHeight: '300px',
      overflowY: 'auto',
      background: '#fff',
      border: '1px solid #e3e3e3',
      padding: '8px',
    },
  });
  viewer.append(reloadButton, area);
  const reload = async () => {
    const text = await readLog();
    area.textContent = text === '' ? '(plik loga jest pusty)' : text;
    area.scrollTop = area.scrollHeight;
  };
  reloadButton.addEventListener('click', () => {
    reload();
  });
  return { viewer, reload };
}

export async function showAdminPanel(root) {
  const panel = element('div', {
    className: 'admin-panel check-status-macos',
    style: { background: '#fff' },
  });
  panel.appendChild(element('h2', { text: 'Program zablokowany' }));
  panel.appendChild(element('p', { text: 'Ten egzemplarz programu został już uruchomiony.' }));
  const password = element('input', {
    id: 'admin-pass',
    style: { fontSize: '1rem', padding: '8px 12px', minWidth: '260px', marginBottom: '14px' },
  });
  password.type = 'password';
  password.placeholder = 'Hasło administratora';
  const buttons = element('div', { style: { display: 'flex', justifyContent: 'center', gap: '12px' } });
  const unlockButton = element('button', {
    id: 'admin-unlock-btn',
    text: 'Odblokuj',
    style: buttonStyle('#1976d2', '#fff'),
  });
  const exitButton = element('button', {
    id: 'admin-exit-btn',
    text: 'Zamknij program',
    style: buttonStyle('#d9534f', '#fff'),
  });
  buttons.append(unlockButton, exitButton);
  const result = element('div', {
    id: 'admin-unlock-result',
    style: { color: FAILURE_COLOUR, marginTop: '14px', minHeight: '24px' },
  });
  const field = element('div');
  field.appendChild(password);
  panel.append(field, buttons, result);

  const { viewer, reload } = buildLogViewer();
  root.replaceChildren(panel, viewer);
  window.__reload_admin_log = reload;

  const showResult = (text, ok) => {
    result.textContent = text;
    result.style.color = ok ? SUCCESS_COLOUR : FAILURE_COLOUR;
  };

  let maintenanceShown = false;
  const showMaintenance = () => {
    if (maintenanceShown) return;
    maintenanceShown = true;
    const row = element('div', {
      id: 'admin-maintenance',
      style: { display: 'flex', justifyContent: 'center', flexWrap: 'wrap', gap: '10px', marginTop: '16px' },
    });
    for (const action of MAINTENANCE_ACTIONS) {
      const button = element('button', { id: action.id, text: action.label, style: action.style });
      button.addEventListener('click', () => runMaintenance(action, showResult));
      row.appendChild(button);
    }
    panel.appendChild(row);
  };

  unlockButton.addEventListener('click', async () => {
    if (await unlockWithAdminPassword(password.value)) {
      showResult('Program został odblokowany. Zamknij i uruchom ponownie!', true);
      await logUserEvent('Admin zalogowal sie do systemu');
      showMaintenance();
    } else {
      showResult('Błędne hasło!', false);
    }
  });

  exitButton.addEventListener('click', async () => {
    try {
      await invoke('really_close');
    } catch (error) {
      console.error('Błąd zamykania:', error);
    }
  });

  await reload();
}

async function runMaintenance(action, showResult) {
  if (!(await askYesNo(action.question))) return;
  try {
    await invoke(action.command);
  } catch (error) {
    console.error(action.failure, error);
    showResult(action.failure, false);
    return;
  }
  await logEvent(action.systemLog);
  if (action.userLog) await logUserEvent(action.userLog);
  if (action.reloadViewer && typeof window.__reload_admin_log === 'function') {
    try {
      await window.__reload_admin_log();
    } catch {
      // the viewer is refreshed on the next click of its button
    }
  }
  showResult(action.success, true);
}
