// The editor's right-click menu and the comments attached to passages of text.
import { logEvent } from '../services.js';
import { openLayer } from '../layers.js';
import { editorSheet } from './selection.js';
import { inlineRuns, rangeRoot, splitLeaves } from './range-walk.js';
import { el, BACKDROP_STYLE, PANEL_SHADOW, cancelButton, confirmButton, showFlex, hide, errorText } from './dialog-parts.js';

let pendingRange = null;
let dialogLayer = null;

export function buildContextMenu() {
  const menu = el('div', { id: 'custom-context-menu' }, { display: 'none' });
  const items = [
    ['context-add-comment', 'Dodaj komentarz'],
    ['context-remove-comment', 'Usuń komentarz'],
    ['context-show-html', 'Pokaż źródło HTML'],
  ];
  for (const [id, text] of items) menu.appendChild(el('div', { id, className: 'context-menu-item', text }));
  return menu;
}

export function buildCommentModal() {
  const modal = el('div', { id: 'comment-modal' }, { ...BACKDROP_STYLE, zIndex: '19998' });
  const panel = el('div', {}, {
    background: '#fff',
    width: '500px',
    borderRadius: '8px',
    padding: '20px',
    display: 'flex',
    flexDirection: 'column',
    gap: '15px',
    boxShadow: PANEL_SHADOW,
  });
  panel.appendChild(el('h3', { text: 'Dodaj komentarz do zaznaczonego tekstu' }, { fontSize: '18px', color: '#333', margin: '0' }));
  panel.appendChild(el('textarea', { id: 'comment-textarea' }, {
    fontFamily: 'Arial, sans-serif',
    fontSize: '14px',
    padding: '10px',
    border: '1px solid #ccc',
    borderRadius: '4px',
    resize: 'vertical',
    minHeight: '100px',
    maxHeight: '300px',
  }));
  const buttons = el('div', {}, { display: 'flex', justifyContent: 'flex-end', gap: '10px' });
  buttons.appendChild(cancelButton('comment-cancel'));
  buttons.appendChild(confirmButton('comment-save', 'Dodaj'));
  panel.appendChild(buttons);
  modal.appendChild(panel);
  return modal;
}

export function hideContextMenu() {
  const menu = document.getElementById('custom-context-menu');
  if (menu) hide(menu);
}

// The comment a removal acts on: the range's common ancestor when it carries a
// comment, else the first comment inside it; for a text node only its parent.
export function findCommentToRemove(range) {
  const ancestor = range.commonAncestorContainer;
  if (ancestor.nodeType === 1) {
    if (ancestor.getAttribute('data-comment')) return ancestor;
    return ancestor.querySelector('[data-comment]');
  }
  const parent = ancestor.parentElement;
  return parent && parent.getAttribute('data-comment') ? parent : null;
}

function openCommentDialog() {
  const selection = window.getSelection();
  if (!selection || selection.rangeCount === 0 || selection.toString() === '') {
    logEvent('✗ Zaznacz tekst aby dodać komentarz');
    return;
  }
  if (dialogLayer) return;
  pendingRange = selection.getRangeAt(0).cloneRange();
  const field = document.getElementById('comment-textarea');
  field.value = '';
  const modal = document.getElementById('comment-modal');
  showFlex(modal);
  hideContextMenu();
  dialogLayer = openLayer(modal, { focus: field });
}

function closeCommentDialog() {
  hide(document.getElementById('comment-modal'));
  pendingRange = null;
  dialogLayer?.close();
  dialogLayer = null;
}

let commentSerial = 0;

function commentSpan(text) {
  const span = document.createElement('span');
  span.setAttribute('data-comment', text);
  span.title = text;
  span.style.background = '#ffeb3b';
  span.style.cursor = 'help';
  return span;
}

// Wraps the range's content in comment spans without taking it out of the
// document: one span per run of inline content, so a comment over several
// paragraphs, list items or a heading leaves every block where it was. The
// spans of one comment share a `data-comment-id`, by which they are removed
// together. Returns the spans.
export function wrapInComment(range, text) {
  const root = rangeRoot(range);
  const runs = inlineRuns(splitLeaves(range), root);
  const spans = runs.map((run) => {
    const span = commentSpan(text);
    run[0].parentNode.insertBefore(span, run[0]);
    span.append(...run);
    return span;
  });
  if (spans.length > 1) {
    commentSerial += 1;
    const id = `k${Date.now().toString(36)}-${commentSerial}`;
    for (const span of spans) span.setAttribute('data-comment-id', id);
  }
  return spans;
}

function saveComment() {
  const text = document.getElementById('comment-textarea').value;
  if (!pendingRange || text.trim() === '') {
    logEvent('✗ Wpisz komentarz');
    return;
  }
  try {
    const selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(pendingRange);
    const spans = wrapInComment(pendingRange, text);
    if (spans.length > 0) {
      const range = document.createRange();
      range.setStartBefore(spans[0]);
      range.setEndAfter(spans[spans.length - 1]);
      selection.removeAllRanges();
      selection.addRange(range);
    }
    closeCommentDialog();
    logEvent(`✓ Dodano komentarz (${text.length} znaków)`);
  } catch (error) {
    logEvent(`✗ Błąd: ${errorText(error)}`);
  }
}

// Takes a comment off: its span, and the other spans of the same comment, are
// replaced by their children, and the text split for it is joined again.
export function unwrapComment(comment, sheet = editorSheet()) {
  const id = comment.getAttribute('data-comment-id');
  const spans = id && sheet
    ? Array.from(sheet.querySelectorAll('span[data-comment-id]')).filter((span) => span.getAttribute('data-comment-id') === id)
    : [comment];
  if (!spans.includes(comment)) spans.push(comment);
  for (const span of spans) {
    const parent = span.parentNode;
    if (!parent) continue;
    span.replaceWith(...Array.from(span.childNodes));
    parent.normalize();
  }
}

function removeComment() {
  const selection = window.getSelection();
  if (!selection || selection.rangeCount === 0) {
    logEvent('✗ Zaznacz tekst z komentarzem');
    return;
  }
  try {
    const comment = findCommentToRemove(selection.getRangeAt(0));
    if (!comment) {
      logEvent('✗ Nie znaleziono komentarza w zaznaczonym tekście');
      return;
    }
    unwrapComment(comment);
    hideContextMenu();
    logEvent('✓ Usunięto komentarz');
  } catch (error) {
    logEvent(`✗ Błąd: ${errorText(error)}`);
  }
}

export function wireContextMenu(sheet) {
  const menu = document.getElementById('custom-context-menu');
  sheet.addEventListener('contextmenu', (event) => {
    event.preventDefault();
    menu.style.left = `${event.clientX}px`;
    menu.style.top = `${event.clientY}px`;
    menu.style.display = 'block';
  });
  // No menu anywhere else on the page.
  document.addEventListener(
    'contextmenu',
    (event) => {
      const current = editorSheet();
      if (!current || !current.contains(event.target)) {
        event.preventDefault();
        event.stopPropagation();
      }
    },
    true,
  );
  document.addEventListener('click', hideContextMenu);
  menu.addEventListener('click', (event) => event.stopPropagation());
  // A press on a menu item must not move the candidate's selection.
  menu.addEventListener('mousedown', (event) => event.preventDefault());
  document.getElementById('context-add-comment').addEventListener('click', openCommentDialog);
  document.getElementById('context-remove-comment').addEventListener('click', removeComment);
}

export function wireCommentDialog() {
  const modal = document.getElementById('comment-modal');
  document.getElementById('comment-save').addEventListener('click', saveComment);
  document.getElementById('comment-cancel').addEventListener('click', closeCommentDialog);
  modal.addEventListener('click', (event) => {
    if (event.target === modal) closeCommentDialog();
  });
}
