// Small services shared by every screen: log calls that never fail their
// caller, the log reader, the toast, the cleaning of the editor's markup and
// the backups of the candidate's work (one on request, the automatic ones and
// the restore).
import { invoke } from './framework.js';
import { sanitizeOutsideHtml } from './editor/sanitize.js';
import { layerStands } from './layers.js';

// ---------------------------------------------------------------- logging

// System log line. Every failure is swallowed.
export async function logEvent(text) {
  try {
    await invoke('log_event', { event: text });
  } catch {
    // a log line must never stop a flow
  }
}

// User log line. A failure is reported once to the system log; a failure of
// that report is swallowed.
export async function logUserEvent(text) {
  try {
    await invoke('log_user_event', { event: text });
  } catch (error) {
    await logEvent('[ERROR] Błąd zapisu loga użytkownika: ' + String(error));
  }
}

// The system log's text, the empty text for an absent answer, or the failure
// explained.
export async function readLog() {
  try {
    const text = await invoke('read_log');
    return text === null || text === undefined ? '' : String(text);
  } catch (error) {
    return 'Nie udało się wczytać loga.\n' + String(error);
  }
}

// ---------------------------------------------------------------- toast

export const TOAST_MS = 2000;

export function showToast(message) {
  const toast = document.createElement('div');
  toast.textContent = message;
  Object.assign(toast.style, {
    position: 'fixed',
    left: '50%',
    bottom: '36px',
    transform: 'translateX(-50%)',
    background: '#28bb61',
    color: '#fff',
    fontWeight: '500',
    padding: '13px 32px',
    borderRadius: '16px',
    boxShadow: '0 2px 16px #0004',
    fontSize: '1.08rem',
    opacity: '0.96',
    zIndex: '1500',
  });
  document.body.appendChild(toast);
  setTimeout(() => toast.remove(), TOAST_MS);
}

// ---------------------------------------------------------------- cleaning

export const MAX_CLEAN_PASSES = 10;
const COMMENT_NODE = 8;

// Unwraps, in place, every span that the editor nests without need: an outer
// span without attributes whose only child element is a span loses that inner
// span (its children move up, its own attributes go). One pass takes the
// spans as they were at its start, so a chain of such spans loses every second
// level per pass. Then every comment node goes. Answers the number of passes
// that changed something.
export function cleanMarkupTree(container) {
  let changingPasses = 0;
  for (let pass = 0; pass < MAX_CLEAN_PASSES; pass++) {
    let changed = false;
    for (const span of Array.from(container.querySelectorAll('span'))) {
      if (span.attributes.length !== 0 || span.children.length !== 1) continue;
      const inner = span.children[0];
      if (inner.localName !== 'span') continue;
      const parent = inner.parentNode;
      while (inner.firstChild) parent.insertBefore(inner.firstChild, inner);
      inner.remove();
      changed = true;
    }
    if (!changed) break;
    changingPasses++;
  }
  const comments = [];
  const collect = (node) => {
    for (const child of Array.from(node.childNodes)) {
      if (child.nodeType === COMMENT_NODE) comments.push(child);
      else collect(child);
    }
  };
  collect(container);
  for (const comment of comments) comment.remove();
  return changingPasses;
}

// The markup is parsed in a document of its own that has no browsing context,
// so nothing in it loads or runs while it is cleaned.
export function cleanEditorHtml(html, doc = document.implementation.createHTMLDocument('')) {
  const container = doc.createElement('div');
  container.innerHTML = html;
  cleanMarkupTree(container);
  return container.innerHTML;
}

// ---------------------------------------------------------------- backup files

const two = (n) => String(n).padStart(2, '0');

function storedIdentity(storage) {
  try {
    return storage ? storage.getItem('examUserId') : null;
  } catch {
    return null;
  }
}

// The identity code as it stands in the names of the work files (backups and
// the examination PDF). The code itself is kept as typed everywhere else; a
// file name must stay one plain name inside its folder on every file system:
// - the nine characters that file systems or the host's placement of names
//   refuse (< > : " / \ | ? *), control characters and unpaired surrogate
//   halves each become "-", so no code makes a subfolder, a root or a drive
//   prefix;
// - dots at the start become "-" (no hidden files, no "." or ".." names);
// - a form longer than FILE_CODE_MAX_BYTES in UTF-8 is cut after whole
//   characters and ends with "~" and the FNV-1a hash of the whole code, so
//   names stay far below the 255-byte limit of a name and long codes that
//   differ only at their end keep apart.
export const FILE_CODE_MAX_BYTES = 100;
const UNSAFE_IN_NAME = /[<>:"\/\\|?*\u0000-\u001f\u007f-\u009f]|[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;

function fnv1a(text) {
  let hash = 0x811c9dc5;
  for (const byte of new TextEncoder().encode(text)) {
    hash ^= byte;
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash.toString(16).padStart(8, '0');
}

export function fileNameCode(code) {
  const text = String(code);
  const form = text.replace(UNSAFE_IN_NAME, '-').replace(/^\.+/, (dots) => '-'.repeat(dots.length));
  const encoder = new TextEncoder();
  if (encoder.encode(form).length <= FILE_CODE_MAX_BYTES) return form;
  const suffix = '~' + fnv1a(text);
  let cut = '';
  let bytes = 0;
  for (const character of form) {
    const size = encoder.encode(character).length;
    if (bytes + size > FILE_CODE_MAX_BYTES - suffix.length) break;
    cut += character;
    bytes += size;
  }
  return cut + suffix;
}

// "<code>_YYYY-MM-DD_HH-MM-SS.json" in local time, with the code's file-name
// form; "egzamin" without a code.
export function backupFileName(now = new Date(), storage = globalThis.localStorage) {
  const code = fileNameCode(storedIdentity(storage) || 'egzamin');
  const date = `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
  const time = `${two(now.getHours())}-${two(now.getMinutes())}-${two(now.getSeconds())}`;
  return `${code}_${date}_${time}.json`;
}

// The backup file's text: an array of one page record, indented by two spaces.
export function backupText(cleanedHtml) {
  return JSON.stringify([{ html: cleanedHtml }], null, 2);
}

// Once a security warning has stopped the examination, the work stored
// before it is what stays: no backup of any kind is stored after it.
let storingStopped = false;
export function stopStoringWork() {
  storingStopped = true;
}
export const workStoringStopped = () => storingStopped;

// Stores one backup of the editor. Calls `onSaved(name)` only after the backup
// was stored; never rejects.
export async function saveFile(selector, onSaved) {
  console.log('START: saveFile dla pojedynczego edytora');
  if (storingStopped) return;
  const editor = document.querySelector(selector);
  if (!editor) {
    console.warn('Nie znaleziono kontenera edytora');
    return;
  }
  const html = editor.innerHTML;
  console.log('Długość HTML edytora:', html.length);
  if (!html.trim()) {
    console.warn('Brak treści do zapisania!');
    showToast('Brak treści');
    return;
  }
  try {
    const content = backupText(cleanEditorHtml(html));
    const name = backupFileName();
    console.log('Wywołanie save_backup_files z nazwą pliku:', name);
    await invoke('save_backup_files', { filename: name, content });
    console.log('Plik zapisano pomyślnie:', name);
    showToast('Zapisano!');
    logEvent('Zapisano kopię zapasową: ' + name);
    if (onSaved) {
      const result = onSaved(name);
      if (result && typeof result.catch === 'function') result.catch((error) => console.error(error));
    }
  } catch (error) {
    console.error('BŁĄD w saveFile:', error);
    showToast('Błąd zapisu!');
  }
  console.log('END: saveFile zakończone');
}

export const AUTO_BACKUPS = [
  { target: 'pendrive', periodMs: 180000, logLine: 'Zapisano kopię zapasową na pendrive: ' },
  { target: 'downloads', periodMs: 60000, logLine: 'Zapisano kopię zapasową w Downloads: ' },
];

// Saver for one target; answers whether the backup was stored. Failures stay
// silent: the next tick tries again under a new name.
function autoSaver(editor, { target, logLine }) {
  return async () => {
    if (storingStopped) return false;
    try {
      const name = backupFileName();
      const content = backupText(cleanEditorHtml(editor.innerHTML));
      await invoke('save_backup_files', { filename: name, content, target });
      logEvent(logLine + name);
      return true;
    } catch {
      return false;
    }
  };
}

export function isSaveShortcut(event) {
  return (event.ctrlKey || event.metaKey) && typeof event.key === 'string' && event.key.toLowerCase() === 's';
}

// Under WebDriver automation (test builds only) the end-to-end tests may set
// shorter periods, window.__kestrioTestSettings.autoBackupPeriodsMs =
// { pendrive, downloads }, before the editor is built; the shipped program
// cannot be automated.
function autoBackupPeriod({ target, periodMs }) {
  const settings = typeof window !== 'undefined' ? window.__kestrioTestSettings : undefined;
  const wanted = settings && settings.autoBackupPeriodsMs && settings.autoBackupPeriodsMs[target];
  if (globalThis.navigator && navigator.webdriver === true && Number.isFinite(wanted) && wanted > 0) return wanted;
  return periodMs;
}

// Backups of the editor on two timers and on Ctrl+S (Ctrl+Shift+S too).
// Meant to be started once; the timers and the key listener live as long as
// the page.
export function startAutoBackups(selector) {
  const editor = document.querySelector(selector);
  if (!editor) return;
  const savers = AUTO_BACKUPS.map((spec) => {
    const save = autoSaver(editor, spec);
    setInterval(save, autoBackupPeriod(spec));
    return save;
  });
  document.addEventListener('keydown', (event) => {
    if (!isSaveShortcut(event)) return;
    event.preventDefault();
    event.stopPropagation();
    // Under a dialog or a warning the shortcut belongs to no one.
    if (layerStands()) return;
    Promise.all(savers.map((save) => save())).then((stored) => {
      if (stored.every(Boolean)) showToast('Zapisano kopię (Ctrl+S)');
    });
  });
}

// Puts a stored backup back into the editor. Never rejects.
export async function loadBackup(fileName) {
  try {
    console.log('[WCZYTYWANIE KOPII] Wczytywanie pliku:', fileName);
    const text = await invoke('load_backup_file', { filename: fileName });
    console.log('[WCZYTYWANIE KOPII] Wczytano zawartość pliku (JSON):', text);
    let pages;
    try {
      pages = JSON.parse(text);
    } catch (error) {
      console.error('[WCZYTYWANIE KOPII] BŁĄD PARSOWANIA JSON:', error, text);
      return;
    }
    // Only the format this page writes is restored; anything else keeps the
    // editor as it is.
    if (!Array.isArray(pages)) throw new Error('kopia nie jest listą stron');
    if (pages.length > 0 && (!pages[0] || typeof pages[0].html !== 'string')) {
      throw new Error('pierwsza strona kopii nie ma treści');
    }
    console.log('[WCZYTYWANIE KOPII] Załadowano stron:', pages.length);
    const editor = document.getElementById('editor-container');
    if (!editor) {
      console.error('[WCZYTYWANIE KOPII] Nie znaleziono #editor-container');
      return;
    }
    // The file lies on the drive: it is cleaned as any markup from outside
    // before it becomes the editor's markup.
    const restored = pages.length > 0 ? cleanEditorHtml(await sanitizeOutsideHtml(pages[0].html)) : null;
    editor.innerHTML = '';
    if (restored !== null) editor.innerHTML = restored;
    else console.warn('[WCZYTYWANIE KOPII] Brak danych stron');
    console.log('[WCZYTYWANIE KOPII] Kopia przywrócona pomyślnie');
    showToast('Przywrócono kopię!');
  } catch (error) {
    console.error('[WCZYTYWANIE KOPII] Błąd podczas wczytywania kopii:', error);
    showToast('Błąd wczytywania kopii!');
  }
}
