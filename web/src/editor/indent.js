// Indentation: Tab, Shift+Tab and the two toolbar buttons.
import { editorSheet, insertTextAtSelection, isInSheet, saveEditorSelection } from './selection.js';
import { refreshToolbarState } from './toolbar.js';

const NBSP = '\u00a0';

// True when an LI lies between `node` (included) and the sheet (excluded).
export function isInsideListItem(node) {
  const sheet = editorSheet();
  for (let current = node; current; current = current.parentNode) {
    if (current === sheet) return false;
    if (current.nodeType === 1 && current.tagName === 'LI') return true;
  }
  return false;
}

// What Shift+Tab removes in front of position `offset` of `text`: up to four
// plain or no-break spaces, else one tab, else nothing (null).
export function outdentCut(text, offset) {
  let count = 0;
  while (count < 4 && offset - count > 0) {
    const ch = text[offset - count - 1];
    if (ch !== ' ' && ch !== NBSP) break;
    count += 1;
  }
  if (count > 0) return { from: offset - count, to: offset };
  if (offset > 0 && text[offset - 1] === '\t') return { from: offset - 1, to: offset };
  return null;
}

function outdentPlainText(selection) {
  const range = selection.getRangeAt(0);
  let node = range.startContainer;
  let offset = range.startOffset;
  if (node.nodeType === 1 && offset > 0 && node.childNodes[offset - 1]?.nodeType === 3) {
    node = node.childNodes[offset - 1];
    offset = node.data.length;
  }
  if (node.nodeType !== 3) return;
  const cut = outdentCut(node.data, offset);
  if (cut) removeText(selection, node, cut.from, cut.to);
}

// Removes characters [from, to) of a text node and leaves the caret in their
// place. The engine's delete does it as one step of the undo history when the
// engine selects exactly those characters; white space that is collapsed (not
// rendered) cannot be selected, and the engine would delete a letter in its
// place, so such white space is removed directly, outside the history.
function removeText(selection, node, from, to) {
  const range = document.createRange();
  range.setStart(node, from);
  range.setEnd(node, to);
  selection.removeAllRanges();
  selection.addRange(range);
  // the selection's text is what the engine sees selected (no-break spaces may read as spaces)
  const spaced = (text) => text.replaceAll(NBSP, ' ');
  const exact = spaced(selection.toString()) === spaced(node.data.slice(from, to));
  if (exact && isInSheet(node) && document.execCommand('delete')) return;
  node.deleteData(from, to - from);
  const caret = document.createRange();
  caret.setStart(node, from);
  caret.collapse(true);
  selection.removeAllRanges();
  selection.addRange(caret);
}

export function applyIndent(outdent = false) {
  const selection = window.getSelection();
  if (!selection || selection.rangeCount === 0) return;
  if (isInsideListItem(selection.anchorNode) || isInsideListItem(selection.focusNode)) {
    const command = outdent ? 'outdent' : 'indent';
    try {
      document.execCommand(command);
    } catch {
      console.warn(`${command} failed`);
    }
  } else if (!outdent) {
    try {
      insertTextAtSelection(NBSP.repeat(4));
    } catch {
      try {
        document.execCommand('insertHTML', false, '&nbsp;&nbsp;&nbsp;&nbsp;');
      } catch {
        // nothing more to try
      }
    }
  } else {
    outdentPlainText(selection);
  }
  saveEditorSelection();
  refreshToolbarState();
}

// With Shift held this engine reports Tab's key value as "Unidentified" (the
// keyboard's left-tab symbol), so the physical key counts as well.
export function isTabKey(event) {
  return event.key === 'Tab' || event.code === 'Tab';
}

// Tab never leaves the sheet: it indents, Shift+Tab outdents.
export function wireTabKey(sheet) {
  sheet.addEventListener(
    'keydown',
    (event) => {
      if (!isTabKey(event)) return;
      event.preventDefault();
      applyIndent(event.shiftKey);
    },
    true,
  );
}
