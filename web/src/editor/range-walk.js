// Walking the content of a selection range without taking it out of the
// document: taking it out and putting it back splits every block the range
// crosses (the two halves of a paragraph end up nested in its first half).

const BLOCK_TAGS = new Set([
  'ADDRESS', 'ARTICLE', 'ASIDE', 'BLOCKQUOTE', 'DD', 'DETAILS', 'DIV', 'DL', 'DT', 'FIELDSET', 'FIGCAPTION',
  'FIGURE', 'FOOTER', 'FORM', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'HEADER', 'HR', 'LI', 'MAIN', 'NAV', 'OL',
  'P', 'PRE', 'SECTION', 'SUMMARY', 'TABLE', 'TBODY', 'TD', 'TFOOT', 'TH', 'THEAD', 'TR', 'UL', 'CAPTION',
]);

// Elements that hold only blocks or rows: text between their children is
// layout white space, never part of a line.
const BLOCK_CONTAINERS = new Set(['OL', 'UL', 'DL', 'TABLE', 'TBODY', 'THEAD', 'TFOOT', 'TR']);

const LEAF_ELEMENTS = new Set(['BR', 'IMG', 'HR', 'INPUT', 'svg']);

export function isBlock(node) {
  return !!node && node.nodeType === 1 && BLOCK_TAGS.has(node.tagName);
}

function isLeaf(node) {
  return node.nodeType === 3 || (node.nodeType === 1 && LEAF_ELEMENTS.has(node.tagName));
}

// White space that only separates blocks (between list items, around divs).
function isLayoutSpace(node) {
  if (node.nodeType !== 3 || /[^ \t\n\r]/.test(node.data)) return false;
  const parent = node.parentNode;
  if (parent && parent.nodeType === 1 && BLOCK_CONTAINERS.has(parent.tagName)) return true;
  return isBlock(node.previousSibling) || isBlock(node.nextSibling);
}

export function rangeRoot(range) {
  const ancestor = range.commonAncestorContainer;
  return ancestor.nodeType === 1 ? ancestor : ancestor.parentNode;
}

// The leaves (text nodes and empty elements such as BR) that the range
// intersects, in document order, not descending into leaf elements.
export function leavesIn(range) {
  const root = rangeRoot(range);
  const leaves = [];
  const visit = (node) => {
    if (!range.intersectsNode(node)) return;
    if (isLeaf(node)) {
      leaves.push(node);
      return;
    }
    for (const child of node.childNodes) visit(child);
  };
  if (isLeaf(range.commonAncestorContainer)) visit(range.commonAncestorContainer);
  else for (const child of root.childNodes) visit(child);
  return leaves;
}

// True when the range covers the whole of `node`.
export function covers(range, node) {
  if (node.nodeType === 3) return range.comparePoint(node, 0) === 0 && range.comparePoint(node, node.length) === 0;
  const parent = node.parentNode;
  if (!parent) return false;
  const index = Array.prototype.indexOf.call(parent.childNodes, node);
  return range.comparePoint(parent, index) === 0 && range.comparePoint(parent, index + 1) === 0;
}

// True when every leaf of `element` lies wholly in the range; an element
// without leaves counts when the range encloses it.
export function coversContent(range, element) {
  let leafCount = 0;
  let all = true;
  const visit = (node) => {
    if (!all) return;
    if (isLeaf(node)) {
      if (node.nodeType === 3 && node.length === 0) return;
      leafCount += 1;
      if (!covers(range, node)) all = false;
      return;
    }
    for (const child of node.childNodes) visit(child);
  };
  for (const child of element.childNodes) visit(child);
  return leafCount > 0 ? all : covers(range, element);
}

// True when the range holds at least one character of `element`'s text.
export function holdsTextOf(range, element) {
  const walker = document.createTreeWalker(element, 4 /* NodeFilter.SHOW_TEXT */);
  for (let text = walker.nextNode(); text; text = walker.nextNode()) {
    if (!range.intersectsNode(text)) continue;
    const from = text === range.startContainer ? range.startOffset : 0;
    const to = text === range.endContainer ? range.endOffset : text.length;
    if (to > from) return true;
  }
  return false;
}

// The elements below the range's common ancestor that it touches, in
// document order.
export function elementsTouched(range) {
  const root = rangeRoot(range);
  const found = [];
  const visit = (node) => {
    for (const child of node.childNodes) {
      if (child.nodeType !== 1 || !range.intersectsNode(child)) continue;
      found.push(child);
      visit(child);
    }
  };
  visit(root);
  return found;
}

// The parts of the text that the range holds, as whole nodes: the text nodes
// at its two ends are split where it starts and ends. Returns the leaves in
// document order, layout white space between blocks left out.
export function splitLeaves(range) {
  const { startContainer, startOffset, endContainer, endOffset } = range;
  const parts = [];
  for (const leaf of leavesIn(range)) {
    if (leaf.nodeType !== 3) {
      if (!isBlock(leaf)) parts.push(leaf);
      continue;
    }
    const from = leaf === startContainer ? startOffset : 0;
    const to = leaf === endContainer ? endOffset : leaf.length;
    if (from >= to) continue;
    let piece = leaf;
    if (to < piece.length) piece.splitText(to);
    if (from > 0) piece = piece.splitText(from);
    if (isLayoutSpace(piece)) continue;
    parts.push(piece);
  }
  return parts;
}

// The runs of inline content that hold `leaves`: each leaf is lifted to the
// highest inline ancestor whose whole content is among the leaves (stopping
// below a block and below `limit`, the range's common ancestor), and
// neighbouring siblings form one run.
export function inlineRuns(leaves, limit) {
  const chosen = new Set(leaves);
  const wholly = (element) => {
    let any = false;
    let all = true;
    const visit = (node) => {
      if (!all) return;
      if (isLeaf(node)) {
        if (node.nodeType === 3 && node.length === 0) return;
        any = true;
        if (!chosen.has(node)) all = false;
        return;
      }
      for (const child of node.childNodes) visit(child);
    };
    visit(element);
    return any && all;
  };
  const tops = [];
  for (const leaf of leaves) {
    let top = leaf;
    while (top.parentNode && top.parentNode !== limit && !isBlock(top.parentNode) && wholly(top.parentNode)) {
      top = top.parentNode;
    }
    if (tops[tops.length - 1] !== top) tops.push(top);
  }
  const runs = [];
  for (const top of tops) {
    const run = runs[runs.length - 1];
    if (run && run[run.length - 1].nextSibling === top) run.push(top);
    else runs.push([top]);
  }
  return runs;
}

// A position that outlasts moving nodes around: a text node and an offset
// inside it where possible (a live range's boundary inside a moved node is
// reset to the node's old place). A point between children becomes the start
// of the first text after it (`atStart`) or the end of the last text before it.
export function stablePoint(container, offset, atStart) {
  if (container.nodeType === 3) return [container, offset];
  const walker = document.createTreeWalker(container, 4 /* NodeFilter.SHOW_TEXT */);
  const texts = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) texts.push(node);
  const child = container.childNodes[offset] || null;
  const before = (text) => !child || (child.compareDocumentPosition(text) & 2 /* PRECEDING */) !== 0;
  if (atStart) {
    const text = texts.find((t) => !before(t));
    return text ? [text, 0] : [container, offset];
  }
  const text = texts.filter(before).pop();
  return text ? [text, text.length] : [container, offset];
}
