// The fixed formatting toolbar: its items, the common click handling, the live
// state of its marks, the heading select, undo and redo.
import { makeIcon } from './icons.js';
import {
  editorSheet,
  restoreEditorSelection,
  insertTextAtSelection,
  anchorInSheet,
  enclosingHeading,
  isInSheet,
} from './selection.js';
import { clearFormatting } from './clear-format.js';
import { layerStands } from '../layers.js';

function faceText(tag, text, extra) {
  const element = document.createElement(tag);
  element.textContent = text;
  if (extra) extra(element);
  return element;
}

function exponentFace(tag) {
  const span = document.createElement('span');
  span.append('x');
  span.appendChild(faceText(tag, '2'));
  return span;
}

function finishFace() {
  const wrap = document.createElement('span');
  Object.assign(wrap.style, { display: 'inline-flex', alignItems: 'center', gap: '6px' });
  wrap.appendChild(makeIcon('document'));
  const lines = document.createElement('span');
  Object.assign(lines.style, { display: 'flex', flexDirection: 'column', lineHeight: '1.1', fontSize: '0.7em', textAlign: 'left' });
  lines.appendChild(faceText('span', 'Podgląd PDF'));
  lines.appendChild(faceText('span', 'Zakończ egzamin'));
  wrap.appendChild(lines);
  return wrap;
}

// The 25 items, left to right.
export const TOOLBAR_ITEMS = [
  { id: 'save-copy-btn', face: () => makeIcon('save'), title: 'Zapisz kopie bezpieczeństwa Twojej pracy na dysku', style: { marginRight: '8px' } },
  { id: 'calculator-btn', face: () => makeIcon('calculator'), title: 'Kalkulator', style: { marginRight: '6px' } },
  { id: 'undo-btn', face: () => makeIcon('undo'), title: 'Cofnij (Ctrl+Z)', style: { marginRight: '6px' } },
  { id: 'redo-btn', face: () => makeIcon('redo'), title: 'Powtórz (Ctrl+Y)', style: { marginRight: '8px' } },
  { cmd: 'bold', face: () => faceText('b', 'B'), title: 'Pogrubienie (Ctrl+B)' },
  { cmd: 'italic', face: () => faceText('i', 'I'), title: 'Kursywa (Ctrl+I)' },
  { cmd: 'underline', face: () => faceText('u', 'U'), title: 'Podkreślenie (Ctrl+U)' },
  { cmd: 'insertOrderedList', face: () => makeIcon('orderedList'), title: 'Lista numerowana' },
  { cmd: 'insertUnorderedList', face: () => makeIcon('unorderedList'), title: 'Lista wypunktowana' },
  { cmd: 'outdent', face: () => makeIcon('outdent'), title: 'Zmniejsz wcięcie (Shift+Tab)', style: { marginLeft: '6px' } },
  { cmd: 'indent', face: () => makeIcon('indent'), title: 'Zwiększ wcięcie (Tab)', style: { marginLeft: '4px' } },
  { cmd: 'superscript', face: () => exponentFace('sup'), title: 'Przypis górny' },
  { cmd: 'subscript', face: () => exponentFace('sub'), title: 'Przypis dolny' },
  { cmd: 'section-sign', face: () => document.createTextNode('§'), title: 'Wstaw znak §' },
  { cmd: 'justifyLeft', face: () => makeIcon('alignLeft'), title: 'Wyrównaj do lewej' },
  { cmd: 'justifyCenter', face: () => makeIcon('alignCenter'), title: 'Wyśrodkuj' },
  { cmd: 'justifyRight', face: () => makeIcon('alignRight'), title: 'Wyrównaj do prawej' },
  { cmd: 'justifyFull', face: () => makeIcon('alignJustify'), title: 'Wyjustuj' },
  {
    select: 'header-select',
    title: 'Nagłówek',
    options: [['', 'text'], ['h1', 'Nagłówek 1'], ['h2', 'Nagłówek 2']],
    style: { marginLeft: '16px', width: '70px', fontSize: '1rem' },
  },
  { id: 'clear-format-btn', face: () => makeIcon('clearFormat'), title: 'Wyczyść formatowanie', style: { marginLeft: '6px' } },
  { id: 'wc-btn', face: () => makeIcon('leaveRoom'), title: 'Opuszczenie sali', style: { marginLeft: '6px' } },
  { id: 'sip-btn', face: () => makeIcon('leaveStation'), title: 'Opuszczenie stanowiska - podejście do SIP', style: { marginLeft: '6px' } },
  {
    select: 'saved-copies-select',
    title: 'Wybierz zapisaną kopię',
    options: [['', 'Kopia wybierz']],
    style: { width: '100px', fontSize: '1rem' },
  },
  { id: 'save-pdf-btn', face: finishFace, title: 'Podgląd PDF i zakończenie egzaminu.', style: { marginLeft: '6px' } },
  { clock: 'toolbar-clock', title: 'jest to godzina którą masz ustawioną w systemie' },
];

function buildItem(item) {
  if (item.select) {
    const select = document.createElement('select');
    select.id = item.select;
    select.title = item.title;
    for (const [value, label] of item.options) {
      const option = document.createElement('option');
      option.value = value;
      option.textContent = label;
      select.appendChild(option);
    }
    Object.assign(select.style, item.style || {});
    return select;
  }
  if (item.clock) {
    const clock = document.createElement('div');
    clock.id = item.clock;
    clock.title = item.title;
    clock.textContent = '--:--:--';
    Object.assign(clock.style, { marginLeft: 'auto', fontWeight: '600', fontSize: '1rem', cursor: 'default' });
    return clock;
  }
  const button = document.createElement('button');
  button.type = 'button';
  if (item.id) button.id = item.id;
  if (item.cmd) button.dataset.cmd = item.cmd;
  button.title = item.title;
  button.appendChild(item.face());
  Object.assign(button.style, item.style || {});
  return button;
}

export function buildToolbar() {
  const toolbar = document.createElement('div');
  toolbar.className = 'editor-toolbar editor-toolbar-fixed';
  for (const item of TOOLBAR_ITEMS) toolbar.appendChild(buildItem(item));
  return toolbar;
}

export function scheduleToolbarRefresh() {
  setTimeout(refreshToolbarState, 0);
}

function setMark(button, on) {
  if (on) {
    button.classList.add('active');
    button.style.boxShadow = 'inset 0 0 0 2px rgba(0,0,0,0.16)';
    button.style.background = '#cfd8e6';
  } else {
    button.classList.remove('active');
    button.style.boxShadow = '';
    button.style.background = '';
  }
}

function setEnabled(button, enabled) {
  if (!button) return;
  button.disabled = !enabled;
  button.style.opacity = enabled ? '1' : '0.5';
}

function commandEnabled(name) {
  if (typeof document.queryCommandEnabled !== 'function') return true;
  return document.queryCommandEnabled(name);
}

export function refreshToolbarState() {
  try {
    const toolbar = document.querySelector('.editor-toolbar');
    if (!toolbar) return;
    for (const button of toolbar.querySelectorAll('button[data-cmd]')) {
      const command = button.dataset.cmd;
      let on = false;
      if (command !== 'section-sign') {
        try {
          on = document.queryCommandState(command) === true;
        } catch {
          on = false;
        }
      }
      setMark(button, on);
    }
    const select = document.getElementById('header-select');
    if (select) {
      const selection = window.getSelection();
      const heading = selection && selection.rangeCount > 0 ? enclosingHeading(selection.anchorNode) : null;
      select.value = heading ? heading.tagName.toLowerCase() : '';
    }
    setEnabled(document.getElementById('undo-btn'), commandEnabled('undo'));
    setEnabled(document.getElementById('redo-btn'), commandEnabled('redo'));
  } catch {
    // a refresh that fails is simply dropped
  }
}

function onHeadingChange(event) {
  restoreEditorSelection();
  if (!anchorInSheet()) return;
  editorSheet().focus();
  const value = event.target.value;
  document.execCommand('formatBlock', false, value === 'h1' || value === 'h2' ? value : 'div');
  scheduleToolbarRefresh();
}

// The handling every toolbar button shares; `applyIndent` comes from the
// editing aids.
export function wireToolbarButtons(toolbar, { applyIndent }) {
  for (const button of toolbar.querySelectorAll('button')) {
    button.addEventListener('click', () => {
      restoreEditorSelection();
      const command = button.dataset.cmd;
      if (command === 'section-sign') {
        insertTextAtSelection('§');
      } else if (command === 'indent' || command === 'outdent') {
        applyIndent(command === 'outdent');
      } else if (command) {
        document.execCommand(command, false, null);
      }
      scheduleToolbarRefresh();
    });
  }
}

function runUndoRedo(command) {
  try {
    restoreEditorSelection();
  } catch {
    // the kept selection may point into removed content
  }
  try {
    document.execCommand(command);
  } catch {
    console.warn(`${command} failed`);
  }
  scheduleToolbarRefresh();
}

// The keys that the toolbar's tooltips name for its commands. This engine
// binds Ctrl+B and Ctrl+I, but not Ctrl+U, Ctrl+Z or Ctrl+Y; all five are
// handled here, and the engine's own handling of the key is prevented, so
// that each press acts exactly once.
const KEY_COMMANDS = { b: 'bold', i: 'italic', u: 'underline', z: 'undo', y: 'redo' };

export function shortcutCommand(event) {
  if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey) return null;
  let key = String(event.key || '').toLowerCase();
  if (key.length !== 1 && /^Key[A-Z]$/.test(String(event.code))) key = event.code.slice(3).toLowerCase();
  return Object.hasOwn(KEY_COMMANDS, key) ? KEY_COMMANDS[key] : null;
}

// The keys act for the sheet while the focus is in it or on nothing that
// edits text of its own (the page, a toolbar button, a closed dialog's place).
function keysReachSheet() {
  const focused = document.activeElement;
  if (!focused || focused === document.body || isInSheet(focused)) return true;
  return !focused.matches('input, textarea, select, [contenteditable]');
}

// A formatting command from the keyboard, like its button; with the focus in
// the sheet the selection (and the style the caret types with) stays as it is.
function runFormatKey(command) {
  if (!isInSheet(document.activeElement)) restoreEditorSelection();
  try {
    document.execCommand(command, false, null);
  } catch {
    console.warn(`${command} failed`);
  }
  scheduleToolbarRefresh();
}

export function wireUndoRedo() {
  for (const [id, command] of [['undo-btn', 'undo'], ['redo-btn', 'redo']]) {
    document.getElementById(id)?.addEventListener('click', () => runUndoRedo(command));
  }
}

export function wireShortcutKeys() {
  document.addEventListener(
    'keydown',
    (event) => {
      const command = shortcutCommand(event);
      if (!command || layerStands() || !keysReachSheet()) return;
      event.preventDefault();
      if (command === 'undo' || command === 'redo') runUndoRedo(command);
      else runFormatKey(command);
    },
    true,
  );
}

export function wireClearFormatting() {
  document.getElementById('clear-format-btn')?.addEventListener('click', () => clearFormatting(refreshToolbarState));
}

export function wireHeadingSelect() {
  document.getElementById('header-select')?.addEventListener('change', onHeadingChange);
}

// Refreshes after every change of the selection and every mouse-up / key-up
// in the sheet, on the next turn so that the engine has settled.
export function wireToolbarState(sheet) {
  document.addEventListener('selectionchange', scheduleToolbarRefresh);
  sheet.addEventListener('mouseup', scheduleToolbarRefresh);
  sheet.addEventListener('keyup', scheduleToolbarRefresh);
  scheduleToolbarRefresh();
}
