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

// Puts `text` in place of the current selection as one text node, never as
// markup, and leaves the caret right after it.
export function insertTextAtSelection(text) {
  const selection = window.getSelection();
  if (!selection || selection.rangeCount === 0) return;
  const range = selection.getRangeAt(0);
  range.deleteContents();
  const node = document.createTextNode(String(text));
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
