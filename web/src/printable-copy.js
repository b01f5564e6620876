// The copy of the sheet that the PDF is rendered from, and the preparation of
// its layout for the HTML renderer.
//
// The renderer measures every word of a text node with a range of its own and
// draws it with one text call, where the browser put it but with the PDF
// font's widths. So the copy is laid out at a hundred times the page's size
// and drawn scaled down: below about 300 px this browser rounds every glyph's
// advance to whole pixels, which at 4 px, drawn with the PDF font, made the
// gaps between words range from half a space to three. The copy also has what
// the PDF font has: no kerning, no ligatures, and the PDF's own faces, none
// synthesised (the editor's style sheet has only the regular face; a
// synthesised bold is wider than the PDF draws it). Bold italic text is laid
// out with the bold face, which is what the PDF draws it with. Lengths that
// the sheet's markup gives in absolute units (an indentation's margin) are
// scaled with the text, so that they keep their size against it.
//
// Two habits of the renderer cost most of the build time and spoil the
// result: it takes the computed "none" of text-decoration-line for a
// decoration, so every run of blanks is measured and drawn as well; and the
// range of the first word of a line also reports an empty box at the end of
// the line before, which makes it measure and draw that word letter by
// letter. A text node per word avoids both: blank nodes are left out, and a
// word that begins its node has a single box. Measuring a short node is also
// far cheaper than measuring a word inside a long one. A run too long for a
// line (a long address, a row of dots) wraps anywhere and is cut into a node
// per line, since the renderer would draw it whole from its first line.
//
// Text decorations are drawn by the PDF side (copy-decorations.js).
//
// Its automatic paging cuts the page at a fixed height, so a line that lies
// across a page end would be drawn in halves on two pages; such lines are
// moved to the start of the next page before rendering.

import { takeDecorations } from './copy-decorations.js';

// Millimetres of the page per CSS pixel of the copy (the renderer's scale).
export const LAYOUT_SCALE = 0.01;
const PT_PER_MM = 72 / 25.4;
// The copy's text size: 11 pt on the page. The PDF side sets a size of
// floor(pixels * points per millimetre) points, scaled by LAYOUT_SCALE; the
// size is taken a hair above the exact one so that the floor gives 1100.
export const TEXT_PX = Math.ceil((11 / LAYOUT_SCALE / PT_PER_MM) * 1000 + 0.5) / 1000;
// Page lengths in millimetres as lengths of the copy.
export const copyPx = (mm) => mm / LAYOUT_SCALE;

// The family that the copy is laid out with: the three Roboto faces of the
// PDF under a name of its own, so the editor's sheet is not touched. The
// renderer hands the family list to the PDF side, which takes the first name
// it knows ("Roboto"). The faces are declared in a style sheet, since the
// renderer lays the copy out again in a copy of the document, which takes
// the style sheets along but not fonts added from a script.
export const COPY_FONT_FAMILY = 'RobotoPdfCopy';
const COPY_FONTS_ID = 'kes-pdf-copy-fonts';

const faceRule = (url, weight, style) => `@font-face {
  font-family: "${COPY_FONT_FAMILY}";
  font-weight: ${weight};
  font-style: ${style};
  src: url("${url}") format("truetype");
}`;

// The faces' rules: each face for its weight and style, and the bold face for
// bold italic as well.
function faceRules(faces) {
  const rules = faces.map((face) => faceRule(face.url, face.style === 'bold' ? 700 : 400, face.style === 'italic' ? 'italic' : 'normal'));
  const bold = faces.find((face) => face.style === 'bold');
  if (bold) rules.push(faceRule(bold.url, 700, 'italic'));
  return rules.join('\n');
}

// Declares the copy's faces (once) and waits until they are loaded.
// faces: [{url, style: 'normal' | 'bold' | 'italic'}].
export async function loadCopyFaces(faces, document = globalThis.document) {
  if (!document?.head) return;
  if (!document.getElementById(COPY_FONTS_ID)) {
    const sheet = document.createElement('style');
    sheet.id = COPY_FONTS_ID;
    sheet.textContent = faceRules(faces);
    document.head.appendChild(sheet);
  }
  await Promise.all(faces.map((face) => document.fonts?.load(
    `${face.style === 'italic' ? 'italic' : 'normal'} ${face.style === 'bold' ? 700 : 400} 16px "${COPY_FONT_FAMILY}"`,
  )));
}

const ABSOLUTE_LENGTH = /(-?\d*\.?\d+)(px|pt|pc|mm|cm|in|q)\b/gi;
const PX_PER_UNIT = { px: 1, pt: 96 / 72, pc: 16, mm: 96 / 25.4, cm: 96 / 2.54, in: 96, q: 96 / 101.6 };

// Multiplies the absolute lengths of the inline styles, and the sizes of the
// images, below `root` by `factor`. An image without size attributes gets its
// size on the sheet (`sheet`: the element `root` was copied from), and no
// image is wider than its line.
export function scaleLengths(root, factor, sheet = null) {
  const scaled = (value) => value.replace(ABSOLUTE_LENGTH, (_, number, unit) =>
    `${Math.round(Number(number) * PX_PER_UNIT[unit.toLowerCase()] * factor * 1000) / 1000}px`);
  for (const element of root.querySelectorAll('[style]')) element.setAttribute('style', scaled(element.getAttribute('style')));
  const shown = sheet ? [...sheet.querySelectorAll('img')] : [];
  [...root.querySelectorAll('img')].forEach((image, i) => {
    const sizes = [['width', shown[i]?.width], ['height', shown[i]?.height]];
    for (const [name, onSheet] of sizes) {
      const value = image.hasAttribute(name) ? Number.parseFloat(image.getAttribute(name)) : onSheet;
      if (Number.isFinite(value) && value > 0) image.setAttribute(name, String(Math.round(value * factor)));
    }
    // narrowed to its line, it keeps its proportions
    image.style.maxWidth = '100%';
    image.style.height = 'auto';
  });
}

// The copy, 190 mm wide on the page. `sheetFontSize`: the sheet's text size
// in pixels, against which its absolute lengths are scaled; `sheet`: the sheet
// on the screen, when `container` is a copy of it taken earlier.
export function printableCopy(container, sheetFontSize = 14, sheet = container) {
  const copy = container.cloneNode(true);
  scaleLengths(copy, TEXT_PX / sheetFontSize, sheet);
  Object.assign(copy.style, {
    border: 'none',
    boxShadow: 'none',
    margin: '0',
    padding: '0',
    background: '#fff',
    backgroundImage: 'none',
    width: `${copyPx(190)}px`,
    zoom: '1',
    fontFamily: `${COPY_FONT_FAMILY}, Roboto, sans-serif`,
    fontSize: `${TEXT_PX}px`,
    lineHeight: '1.5',
    whiteSpace: 'normal',
    wordBreak: 'normal',
    // a run longer than a line wraps instead of running past the margin
    overflowWrap: 'anywhere',
    letterSpacing: 'normal',
    wordSpacing: 'normal',
    fontKerning: 'none',
    fontVariantLigatures: 'none',
    fontSynthesis: 'none',
    // the sheet's height on the screen would add empty pages after a short text
    minHeight: '0',
  });
  for (const list of copy.querySelectorAll('ol, ul')) {
    list.style.marginLeft = `${copyPx(6)}px`;
    list.style.paddingLeft = `${copyPx(6)}px`;
  }
  for (const item of copy.querySelectorAll('li')) item.style.marginLeft = '0';
  for (const strong of copy.querySelectorAll('b, strong')) strong.style.fontWeight = 'bold';
  for (const em of copy.querySelectorAll('i, em')) em.style.fontStyle = 'italic';
  return copy;
}

export function hiddenHolder(copy) {
  const document = copy.ownerDocument;
  const holder = document.createElement('div');
  Object.assign(holder.style, {
    visibility: 'hidden',
    position: 'absolute',
    width: `${copyPx(200)}px`,
    background: '#fff',
    padding: '0',
    margin: '0',
  });
  holder.appendChild(copy);
  document.body.appendChild(holder);
  return holder;
}

function textNodes(root) {
  const walker = root.ownerDocument.createTreeWalker(root, 4 /* NodeFilter.SHOW_TEXT */);
  const nodes = [];
  while (walker.nextNode()) nodes.push(walker.currentNode);
  return nodes;
}

// Pieces of a text node's data: words and runs of blanks.
export function wordPieces(text) {
  return text.match(/\s+|\S+/g) ?? [text];
}

// The widest glyph of a run, in ems, for finding runs that may not fit on a line.
const WIDEST_GLYPH = 1.25;

// Takes the decorations out of the copy and splits its text into a node per
// word (the copy must be in the document: decorations and sizes are read
// from the computed style). Answers the nodes that hold a word, in document
// order; the unbroken runs of word nodes (no blank between them) that may be
// wider than `lineWidth` pixels; and the decorated elements.
export function splitIntoWords(copy, styleOf, lineWidth = Infinity) {
  const { fontSizes, decorated } = takeDecorations(copy, styleOf);
  const words = [];
  const longRuns = [];
  let run = [];
  let runWidth = 0;
  const endRun = () => {
    if (runWidth >= lineWidth) longRuns.push(run);
    run = [];
    runWidth = 0;
  };
  for (const node of textNodes(copy)) {
    const parent = node.parentElement;
    if (!parent) continue;
    const fontSize = fontSizes.get(parent) ?? 0;
    const pieces = wordPieces(node.data);
    const nodes = pieces.length === 1 ? [node] : pieces.map((piece) => node.ownerDocument.createTextNode(piece));
    if (pieces.length > 1) node.replaceWith(...nodes);
    for (const piece of nodes) {
      if (!/\S/.test(piece.data)) {
        endRun();
        continue;
      }
      words.push(piece);
      run.push(piece);
      runWidth += piece.data.length * fontSize * WIDEST_GLYPH;
    }
  }
  endRun();
  return { words, longRuns, decorated };
}

// Where a text node's lines start: the offsets of the characters that begin
// a line after its first.
function lineStarts(node, range) {
  const starts = [];
  let lastTop = null;
  let lastHeight = 0;
  let offset = 0;
  for (const char of node.data) {
    range.setStart(node, offset);
    range.setEnd(node, offset + char.length);
    const rect = range.getBoundingClientRect();
    if (rect.height > 0) {
      if (lastTop !== null && rect.top > lastTop + lastHeight / 2) starts.push(offset);
      lastTop = rect.top;
      lastHeight = rect.height;
    }
    offset += char.length;
  }
  return starts;
}

// Cuts every word node of the long runs that the browser wrapped into a node
// per line. Answers the word nodes, in document order, with the pieces in
// place of the nodes they were cut from.
export function cutWrappedRuns(words, longRuns) {
  if (longRuns.length === 0) return words;
  const range = words[0].ownerDocument.createRange();
  const pieces = new Map();
  for (const node of longRuns.flat()) {
    if (node.data.length < 2) continue;
    range.selectNodeContents(node);
    if (range.getClientRects().length < 2) continue;
    const starts = lineStarts(node, range);
    if (starts.length === 0) continue;
    // cut from the end, so each offset still counts from the node's start
    const cut = [node];
    for (const start of starts.reverse()) cut.splice(1, 0, node.splitText(start));
    pieces.set(node, cut);
  }
  return pieces.size === 0 ? words : words.flatMap((node) => pieces.get(node) ?? [node]);
}

// A zero-width box at the bottom of its line: as tall as it is, it moves the
// line's text down by the height it has beyond the line's own.
function lineSpacer(document) {
  const spacer = document.createElement('span');
  Object.assign(spacer.style, { display: 'inline-block', width: '0', verticalAlign: 'bottom', height: '0' });
  return spacer;
}

// The renderer draws text lower than the browser has it: it puts the baseline
// 2 px below the one it measures. A word's drawing therefore lies between the
// top of its box and this much below its bottom.
export const DRAWN_BELOW = 2;

// Moves every line that lies across a page end to the top of the next page,
// with `clearance` pixels above its text. Page ends are multiples of
// pageHeight (CSS pixels) from the top of the holder: the renderer's canvas
// starts at the top of its own wrapper of the copy, which, like the holder,
// keeps the top margin of the copy's first block inside. `words` are the word
// nodes in document order, as splitIntoWords answers them; the search for the
// line at each page end relies on that order going down the page.
export function keepLinesOnPages(holder, words, pageHeight, clearance = 0.5) {
  const document = holder.ownerDocument;
  const range = document.createRange();
  // a word's box, vertically from the holder's top
  const box = (node) => {
    range.selectNodeContents(node);
    const rect = range.getBoundingClientRect();
    const origin = holder.getBoundingClientRect().top;
    return { top: rect.top - origin, bottom: rect.bottom - origin, height: rect.height };
  };
  let from = 0;
  for (let pageEnd = pageHeight; ; pageEnd += pageHeight) {
    // the first word, from the last one found, whose drawing reaches below the page end
    let low = from;
    let high = words.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (box(words[middle]).bottom + DRAWN_BELOW > pageEnd) high = middle;
      else low = middle + 1;
    }
    if (low === words.length) return;
    from = low;
    const word = words[low];
    const { top, height: lineText } = box(word);
    if (top >= pageEnd + clearance || lineText >= pageHeight) continue;
    const spacer = lineSpacer(document);
    word.after(spacer);
    // Once the spacer is taller than the line, the text moves down as much as
    // the spacer grows: start above the line's height, then correct.
    const target = pageEnd + clearance;
    let height = target - top + lineText * 2;
    for (let attempt = 0; attempt < 3; attempt += 1) {
      spacer.style.height = `${height}px`;
      const now = box(word).top;
      if (Math.abs(now - target) < 0.01) break;
      height += target - now;
    }
    if (box(word).top < pageEnd) spacer.remove();
  }
}
