// Clear formatting: the engine's removeFormat, then the inline look that it
// leaves (style attributes, spans that only carried a style) is taken off the
// content in place, so the text and its blocks stay as they were.
import { editorSheet, restoreEditorSelection, anchorInSheet, enclosingHeading } from './selection.js';
import { coversContent, elementsTouched, holdsTextOf, isBlock, stablePoint } from './range-walk.js';

function scheduleRefresh(refresh) {
  if (refresh) setTimeout(refresh, 0);
}

// Takes the inline look off `node`: styles go, and spans that are left without
// any attribute are replaced by their children.
export function cleanFormattingNode(node) {
  if (!node || node.nodeType !== 1) return;
  node.removeAttribute('style');
  if (node.tagName === 'SPAN' && node.attributes.length === 0) {
    const parent = node.parentNode;
    if (parent) {
      while (node.firstChild) parent.insertBefore(node.firstChild, node);
      parent.removeChild(node);
    }
    return;
  }
  for (const child of Array.from(node.childNodes)) cleanFormattingNode(child);
}

// Cleans what the range holds without taking it out of the document: an
// element whose whole content is selected is cleaned; a block of which at
// least one character is selected loses its style (a block's look belongs to
// all of it); an inline element that is only partly selected keeps its look,
// which the engine has already split off where it carried one. The range's
// common ancestor and everything above it stay as they are.
export function cleanRangeInPlace(range) {
  const whole = [];
  const partBlocks = [];
  for (const element of elementsTouched(range)) {
    if (coversContent(range, element)) whole.push(element);
    else if (isBlock(element) && holdsTextOf(range, element)) partBlocks.push(element);
  }
  for (const block of partBlocks) block.removeAttribute('style');
  // Outermost first; the cleaning of an element covers its children.
  const done = new Set();
  for (const element of whole) {
    let inside = false;
    for (let up = element.parentNode; up; up = up.parentNode) {
      if (done.has(up)) {
        inside = true;
        break;
      }
    }
    if (inside) continue;
    done.add(element);
  }
  for (const element of done) cleanFormattingNode(element);
}

function selectAgain(selection, start, end) {
  try {
    const range = document.createRange();
    range.setStart(...start);
    range.setEnd(...end);
    selection.removeAllRanges();
    selection.addRange(range);
  } catch {
    // the ends no longer lie in the document: the engine's selection stays
  }
}

export function clearFormatting(refresh) {
  restoreEditorSelection();
  const anchor = anchorInSheet();
  if (!anchor) return;
  const sheet = editorSheet();
  sheet.focus();
  const selection = window.getSelection();
  try {
    const heading = enclosingHeading(anchor);
    if (heading) {
      // The whole heading becomes a plain div block, through the engine so
      // that the step can be undone.
      const whole = document.createRange();
      whole.selectNodeContents(heading);
      selection.removeAllRanges();
      selection.addRange(whole);
      document.execCommand('formatBlock', false, 'div');
    }
    document.execCommand('removeFormat');
    const range = selection.getRangeAt(0);
    const start = stablePoint(range.startContainer, range.startOffset, true);
    const end = stablePoint(range.endContainer, range.endOffset, false);
    cleanRangeInPlace(range);
    selectAgain(selection, start, end);
  } catch (error) {
    console.warn('clearFormatting error:', error);
    return;
  }
  scheduleRefresh(refresh);
}
