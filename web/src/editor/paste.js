// Pasting and dropping into the sheet: the engine's own handling is replaced,
// an HTML flavour is cleaned of active content first, plain text goes in as
// text. Each paste or drop is one step of the engine's undo history.
import { editorSheet, restoreEditorSelection, insertTextAtSelection, saveEditorSelection } from './selection.js';
import { sanitizeOutsideHtml } from './sanitize.js';

function insertHtml(markup) {
  try {
    return document.execCommand('insertHTML', false, markup) !== false;
  } catch {
    return false;
  }
}

// Puts content from outside the sheet in at the kept selection, as a paste does.
export async function insertOutsideContent(html, plain) {
  const clean = html ? await sanitizeOutsideHtml(html) : '';
  restoreEditorSelection();
  const selection = window.getSelection();
  if (!selection || selection.rangeCount === 0) {
    insertTextAtSelection(plain);
    return;
  }
  if (clean) {
    if (!insertHtml(clean)) {
      const parsed = new DOMParser().parseFromString(clean, 'text/html');
      insertTextAtSelection(parsed.body.textContent || plain);
    }
    return;
  }
  // One insertion, not pieces: each piece would be a step of its own in the
  // undo history.
  insertTextAtSelection(plain);
}

function flavours(data) {
  return {
    html: (data && data.getData('text/html')) || '',
    plain: (data && data.getData('text/plain')) || '',
  };
}

export function wirePaste(sheet) {
  sheet.addEventListener('paste', (event) => {
    event.preventDefault();
    let content;
    try {
      content = flavours(event.clipboardData);
    } catch (error) {
      console.error('paste handler error', error);
      return;
    }
    insertOutsideContent(content.html, content.plain).catch((error) => console.error('paste handler error', error));
  });
}

// The caret position under the pointer, when it lies in the sheet.
function dropPoint(event) {
  const sheet = editorSheet();
  let range = null;
  if (typeof document.caretRangeFromPoint === 'function') {
    range = document.caretRangeFromPoint(event.clientX, event.clientY);
  } else if (typeof document.caretPositionFromPoint === 'function') {
    const position = document.caretPositionFromPoint(event.clientX, event.clientY);
    if (position) {
      range = document.createRange();
      range.setStart(position.offsetNode, position.offset);
    }
  }
  return range && sheet && sheet.contains(range.startContainer) ? range : null;
}

// A drag that starts in the sheet moves the sheet's own text, which the engine
// does as one undoable step. Anything dragged in from elsewhere is not taken
// from the engine: it goes in where it is dropped, cleaned exactly as a paste.
export function wireDrop(sheet) {
  let dragFromSheet = false;
  sheet.addEventListener('dragstart', () => {
    dragFromSheet = true;
  });
  document.addEventListener('dragend', () => {
    dragFromSheet = false;
  }, true);
  sheet.addEventListener('drop', (event) => {
    if (dragFromSheet) return;
    event.preventDefault();
    let content;
    try {
      content = flavours(event.dataTransfer);
    } catch (error) {
      console.error('drop handler error', error);
      return;
    }
    if (!content.html && !content.plain) return;
    const point = dropPoint(event);
    if (point) {
      const selection = window.getSelection();
      sheet.focus();
      selection.removeAllRanges();
      selection.addRange(point);
      saveEditorSelection();
    }
    insertOutsideContent(content.html, content.plain).catch((error) => console.error('drop handler error', error));
  });
}
