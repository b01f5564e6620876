// Identity entry and confirmation: the candidate types the code from the
// examination envelope, confirms it, and the examination starts.
import { element } from './dom.js';
import { invoke } from './framework.js';
import { logEvent, logUserEvent } from './services.js';

export const MIN_CODE_LENGTH = 3;

export function identityCode(typed) {
  return String(typed ?? '').trim();
}

export function isCodeAcceptable(typed) {
  return identityCode(typed).length >= MIN_CODE_LENGTH;
}

export function showIdentityEntry(root) {
  const box = element('div', { className: 'check-status-macos box-animate-down' });
  box.appendChild(element('h2', { text: 'Podaj kod' }));
  box.appendChild(element('p', { text: 'Podaj kod z koperty:' }));
  const input = element('input', {
    id: 'identity-input',
    className: 'input-macos',
    style: { fontSize: '1.1rem', padding: '8px 12px', marginBottom: '18px', minWidth: '260px' },
  });
  input.type = 'text';
  input.placeholder = 'Identyfikator';
  input.autocomplete = 'off';
  input.setAttribute('autocomplete', 'off');
  const button = element('button', {
    id: 'identity-btn',
    className: 'btn-macos',
    text: '✓ Zatwierdź identyfikator',
    style: { background: '#4caf50', color: '#fff', fontWeight: 'bold' },
  });
  button.disabled = true;
  input.addEventListener('input', () => {
    button.disabled = !isCodeAcceptable(input.value);
  });
  button.addEventListener('click', () => {
    showIdentityConfirmation(root, identityCode(input.value));
  });
  const field = element('div');
  field.appendChild(input);
  box.append(field, button);
  root.replaceChildren(box);
  input.focus();
}

export async function setLocked() {
  try {
    await invoke('mark_exam_as_started');
  } catch (error) {
    console.error('[setLocked] Error:', error);
    try {
      await invoke('log_event', { event: '[ERROR] mark_exam_as_started failed: ' + String(error) });
    } catch (logError) {
      console.error('Failed to log error:', logError);
    }
  }
}

function ensureSpinnerStyle() {
  if (document.getElementById('status-spin-style')) return;
  const style = document.createElement('style');
  style.id = 'status-spin-style';
  style.textContent = '@keyframes status-spin { from { transform: rotate(0deg); } to { transform: rotate(360deg); } }';
  document.head.appendChild(style);
}

function showWaitOverlay() {
  ensureSpinnerStyle();
  const overlay = element('div', {
    id: 'exam-wait-overlay',
    style: {
      position: 'fixed',
      inset: '0',
      background: 'rgba(255,255,255,0.92)',
      zIndex: '40000',
      display: 'flex',
      flexDirection: 'column',
      justifyContent: 'center',
      alignItems: 'center',
    },
  });
  overlay.appendChild(
    element('div', {
      style: {
        width: '44px',
        height: '44px',
        boxSizing: 'border-box',
        border: '4px solid #d0d0d0',
        borderTopColor: '#1976d2',
        borderRadius: '50%',
        animation: 'status-spin 0.9s linear infinite',
        marginBottom: '16px',
      },
    }),
  );
  overlay.appendChild(element('div', { text: 'Czekaj przygotowujemy egzamin', style: { fontSize: '1.15rem' } }));
  document.body.appendChild(overlay);
  return overlay;
}

export function showIdentityConfirmation(root, code) {
  const box = element('div', {
    id: 'confirm-identity-box',
    className: 'check-status-macos box-animate-down',
    style: { maxWidth: '432px' },
  });
  box.appendChild(element('h2', { text: 'Potwierdź kod z koperty' }));
  box.appendChild(element('div', { text: 'Twój kod:' }));
  box.appendChild(
    element('div', {
      id: 'confirm-identity-code',
      text: code,
      style: {
        fontSize: '2rem',
        fontWeight: 'bold',
        color: '#1976d2',
        wordBreak: 'break-all',
        overflowWrap: 'anywhere',
        margin: '12px 0 24px',
      },
    }),
  );
  const row = element('div', { style: { display: 'flex', justifyContent: 'center', gap: '12px' } });
  const editButton = element('button', {
    id: 'edit-identity-btn',
    className: 'btn-macos',
    text: '✎ Zmień kod',
    style: { background: '#ff9800', color: '#fff', fontWeight: 'bold', margin: '0' },
  });
  const startButton = element('button', {
    id: 'confirm-continue-btn',
    className: 'btn-macos',
    text: '✓ Rozpocznij egzamin',
    style: { background: '#4caf50', color: '#fff', fontWeight: 'bold', margin: '0' },
  });
  row.append(editButton, startButton);
  box.appendChild(row);
  root.replaceChildren(box);

  let starting = false;
  editButton.addEventListener('click', () => {
    if (starting) return;
    box.classList.add('box-animate-up');
    setTimeout(() => showIdentityEntry(root), 700);
  });
  startButton.addEventListener('click', async () => {
    // one start only, even for a double click
    if (starting) return;
    starting = true;
    // The editor screen is loaded, not imported: it brings its font assets,
    // which only the page's build resolves. Loading starts now, so it is
    // there when the wait below ends.
    const editorScreen = import('./editor/editor-screen.js');
    editorScreen.catch(() => {});
    try {
      await invoke('log_event', { event: 'Kod z koperty: ' + code });
    } catch (error) {
      console.error('Błąd logowania kodu z koperty:', error);
    }
    const overlay = showWaitOverlay();
    editButton.disabled = true;
    startButton.disabled = true;
    try {
      localStorage.setItem('examUserId', code);
    } catch (error) {
      console.error('examUserId:', error);
    }
    await setLocked();
    await logEvent('[frontend] Ustawiono blokadę egzaminu - identyfikator: ' + code);
    await logUserEvent('Zapisano blokade przed ponownym uruchomieniem programu');
    try {
      await invoke('clear_restart_override');
      await logEvent('[frontend] Usunięto flagę restart override po potwierdzeniu identyfikatora');
    } catch (error) {
      console.error('Błąd podczas usuwania flagi restart override:', error);
    }
    box.classList.add('box-animate-up');
    setTimeout(() => {
      overlay.remove();
      editorScreen
        .then((editor) => editor.mountEditorScreen(root))
        .catch((error) => console.error('mountEditorScreen:', error));
    }, 700);
  });
}
