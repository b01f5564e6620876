// The toolbar's hand on the backups: the manual copy and the list from which a
// stored backup is put back into the sheet after a yes/no question.
import { invoke } from '../framework.js';
import { saveFile, loadBackup, logUserEvent } from '../services.js';
import { openLayer } from '../layers.js';

export function addBackupOption(select, name, { unique = false } = {}) {
  if (!select) return;
  if (unique && Array.from(select.options).some((option) => option.value === name)) return;
  const option = document.createElement('option');
  option.value = name;
  option.textContent = name;
  select.appendChild(option);
}

export async function reloadBackupList() {
  try {
    const names = await invoke('list_backup_files');
    const select = document.getElementById('saved-copies-select');
    while (select.options.length > 1) select.remove(1);
    for (const name of names) addBackupOption(select, String(name));
  } catch (error) {
    console.error('Błąd ładowania listy backupów:', error);
  }
}

export function restoreQuestion(name) {
  return `Czy na pewno chcesz wczytać backup: ${name}?\n\nObecna zawartość zostanie zastąpiona!`;
}

// The page's own yes/no question (the engine's confirm is refused).
export function confirmYesNo(question) {
  return new Promise((resolve) => {
    const backdrop = document.createElement('div');
    backdrop.className = 'kes-yes-no';
    Object.assign(backdrop.style, {
      position: 'fixed',
      left: '0',
      top: '0',
      width: '100vw',
      height: '100vh',
      background: 'rgba(0,0,0,0.55)',
      zIndex: '9999',
      display: 'flex',
      alignItems: 'center',
      justifyContent: 'center',
    });
    const panel = document.createElement('div');
    Object.assign(panel.style, {
      background: '#fff',
      padding: '28px 38px',
      borderRadius: '15px',
      boxShadow: '0 2px 18px #0005',
      minWidth: '300px',
    });
    const text = document.createElement('div');
    text.textContent = question;
    Object.assign(text.style, { fontSize: '1.08rem', marginBottom: '20px' });
    let layer = null;
    const answer = (value) => {
      backdrop.remove();
      layer?.close();
      resolve(value);
    };
    const choice = (id, label, colour, extra = {}) => {
      const button = document.createElement('button');
      button.type = 'button';
      button.id = id;
      button.textContent = label;
      Object.assign(button.style, {
        color: '#fff',
        background: colour,
        padding: '8px 26px',
        border: 'none',
        borderRadius: '4px',
        cursor: 'pointer',
        ...extra,
      });
      button.addEventListener('click', () => answer(id === 'yes'));
      return button;
    };
    const row = document.createElement('div');
    row.append(choice('yes', 'TAK', '#2ecc71', { marginRight: '34px' }), choice('no', 'NIE', '#e74c3c'));
    panel.append(text, row);
    backdrop.appendChild(panel);
    document.body.appendChild(backdrop);
    layer = openLayer(backdrop);
  });
}

function showManualCopyNotice(name) {
  const notice = document.createElement('div');
  notice.className = 'kes-copy-notice';
  notice.textContent = `Zapisano kopię: ${name}`;
  Object.assign(notice.style, {
    position: 'fixed',
    right: '16px',
    bottom: '16px',
    zIndex: '20001',
    color: '#fff',
    background: '#28bb61',
    padding: '10px 14px',
    borderRadius: '8px',
  });
  document.body.appendChild(notice);
  setTimeout(() => notice.remove(), 2200);
}

export function wireManualCopy() {
  document.getElementById('save-copy-btn')?.addEventListener('click', async () => {
    try {
      await saveFile('#editor-container', showManualCopyNotice);
      await reloadBackupList();
    } catch (error) {
      console.error('Błąd zapisu kopii:', error);
    }
  });
}

export function wireRestoreSelect() {
  const select = document.getElementById('saved-copies-select');
  select?.addEventListener('change', async () => {
    const name = select.value;
    if (!name) return;
    const yes = await confirmYesNo(restoreQuestion(name));
    if (yes) {
      await logUserEvent(`Zaladowano kopie: ${name}`);
      await loadBackup(name);
    }
    select.selectedIndex = 0;
  });
}
