// The editor's kept selection. A click on the toolbar takes the focus away from
// the sheet; every tool that acts on the text restores the kept range first, so
// that it acts where the candidate last was.

let keptRange = null;

export const SHEET_ID = 'editor-container';

export function editorSheet() {
  return document.getElementById(SHEET_ID);
}

export function saveEditorSelection() {
  const selection = window.getSelection();
  if (selection && selection.rangeCount > 0) {
    keptRange = selection.getRangeAt(0).cloneRange();
  }
}

export function restoreEditorSelection() {
  if (keptRange) {
    const selection = window.getSelection();
    if (selection) {
      selection.removeAllRanges();
      selection.addRange(keptRange.cloneRange());
    }
  }
  editorSheet()?.focus();
}

// Keeps the selection whenever it lies inside the sheet, however it was made:
// a drag that ends over the grey margin, the keyboard, a double click. A
// selection elsewhere (a dialog's field, the calculator) leaves the kept copy.
export function keepSelectionInSheet() {
  const selection = window.getSelection();
  if (!selection || selection.rangeCount === 0) return;
  const range = selection.getRangeAt(0);
  if (isInSheet(range.startContainer) && isInSheet(range.endContainer)) keptRange = range.cloneRange();
}

export function escapeText(text) {
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

// Puts `text` in place of the current selection, never as markup, and leaves
// the caret right after it. Inside the sheet it goes through the editing
// engine as one step of its undo history. A line of text goes in as typed
// text: the engine's markup insertion at the end of a bold or italic run drops
// the blank that follows the run ("abc§ i" became "abc§i"). Text of several
// lines is handed over escaped, so that its line breaks stay characters of
// the text (the engine's text insertion would turn each of them into a new
// paragraph), and so is text with no-break spaces (an indentation), which the
// engine's text insertion would turn into plain spaces every other one.
export function insertTextAtSelection(text) {
  const selection = window.getSelection();
  if (!selection || selection.rangeCount === 0) return;
  const value = String(text);
  const range = selection.getRangeAt(0);
  if (isInSheet(range.startContainer) && isInSheet(range.endContainer)) {
    if (value === '') {
      if (!range.collapsed) document.execCommand('delete');
      return;
    }
    if (!/[\r\n\u00a0]/.test(value)) {
      // The selection set anew ends the typing before it, so that the
      // insertion is an undo step of its own and not part of that typing.
      selection.removeAllRanges();
      selection.addRange(range);
      if (document.execCommand('insertText', false, value)) return;
    }
    if (document.execCommand('insertHTML', false, escapeText(value))) return;
  }
  range.deleteContents();
  const node = document.createTextNode(value);
  range.insertNode(node);
  range.setStartAfter(node);
  range.collapse(true);
  selection.removeAllRanges();
  selection.addRange(range);
}

// True when `node` lies inside the sheet (the sheet itself counts).
export function isInSheet(node) {
  const sheet = editorSheet();
  return !!(sheet && node && sheet.contains(node));
}

// The selection's anchor node when it lies inside the sheet, otherwise null.
export function anchorInSheet() {
  const selection = window.getSelection();
  if (!selection || selection.rangeCount === 0) return null;
  return isInSheet(selection.anchorNode) ? selection.anchorNode : null;
}

// The nearest H1 or H2 above `node`, stopping below the sheet.
export function enclosingHeading(node) {
  const sheet = editorSheet();
  for (let current = node; current && current !== sheet; current = current.parentNode) {
    if (current.nodeType === 1 && (current.tagName === 'H1' || current.tagName === 'H2')) return current;
  }
  return null;
}
