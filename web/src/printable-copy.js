// The copy of the sheet that the PDF is rendered from, and the preparation of
// its layout for the HTML renderer.
//
// The renderer measures every word of a text node with a range of its own and
// draws it with one text call, where the browser put it but with the PDF
// font's widths. So the copy is laid out at ten times the page's size and
// drawn scaled down: at 4 px the browser rounds its glyph advances to whole
// pixels, which, drawn with the PDF font, made the gaps between words range
// from half a space to three. The copy also has what the PDF font has: no
// kerning and no ligatures, and real bold and italic faces (the editor's
// style sheet has only the regular face, so bold and italic would be
// synthesised, wider than the PDF draws them).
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
// The renderer reads an element's own text decoration only, while the
// browser also draws the decorations of its ancestors (bold text inside
// underlined text is underlined): the copy gives each element those of its
// ancestors as well.
//
// Its automatic paging cuts the page at a fixed height, so a line that lies
// across a page end would be drawn in halves on two pages; such lines are
// moved to the start of the next page before rendering.

// Millimetres of the page per CSS pixel of the copy (the renderer's scale).
export const LAYOUT_SCALE = 0.1;
const PT_PER_MM = 72 / 25.4;
// The copy's text size: 11 pt on the page. The PDF side sets a size of
// floor(pixels * points per millimetre) points, scaled by LAYOUT_SCALE; the
// size is taken a hair above the exact one so that the floor gives 110.
export const TEXT_PX = Math.ceil((11 / LAYOUT_SCALE / PT_PER_MM) * 1000 + 0.5) / 1000;
// Page lengths in millimetres as lengths of the copy.
export const copyPx = (mm) => mm / LAYOUT_SCALE;

// The family that the copy is laid out with: the three Roboto faces of the
// PDF under a name of its own, so the editor's sheet is not touched. The
// renderer hands the family list to the PDF side, which takes the first name
// it knows ("Roboto").
export const COPY_FONT_FAMILY = 'RobotoPdfCopy';
const copyFaces = new Map();

// Loads the copy's faces (once; a failed load is tried again next time).
// faces: [{url, style: 'normal' | 'bold' | 'italic'}].
export function loadCopyFaces(faces, fonts = globalThis.document?.fonts) {
  if (!fonts || typeof FontFace !== 'function') return Promise.resolve();
  return Promise.all(faces.map((face) => {
    let loaded = copyFaces.get(face.url);
    if (!loaded) {
      const descriptors = { weight: face.style === 'bold' ? '700' : '400', style: face.style === 'italic' ? 'italic' : 'normal' };
      const fontFace = new FontFace(COPY_FONT_FAMILY, `url("${face.url}")`, descriptors);
      loaded = fontFace.load().then(() => { fonts.add(fontFace); });
      loaded.catch(() => copyFaces.delete(face.url));
      copyFaces.set(face.url, loaded);
    }
    return loaded;
  }));
}

// The copy, 190 mm wide on the page.
export function printableCopy(container) {
  const copy = container.cloneNode(true);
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

// Pieces of a text node's data. Where the text is underlined or struck
// through, the renderer needs the blanks to draw the line under them, so they
// stay with the word before them (and any leading blanks with the first word).
export function wordPieces(text, decorated) {
  return (decorated ? text.match(/\s*\S+\s*/g) : text.match(/\s+|\S+/g)) ?? [text];
}

function elements(root) {
  const walker = root.ownerDocument.createTreeWalker(root, 1 /* NodeFilter.SHOW_ELEMENT */);
  const nodes = [root];
  while (walker.nextNode()) nodes.push(walker.currentNode);
  return nodes;
}

const lines = (value) => (value && value !== 'none' ? value.split(/\s+/) : []);

// Gives every element of the copy the decoration lines of its ancestors as
// well as its own. Answers each element's lines and font size in pixels. All
// styles are read before any is written, so the styles are worked out once.
export function carryDecorations(copy, styleOf = (element) => getComputedStyle(element)) {
  const all = elements(copy);
  const own = all.map((element) => {
    const style = styleOf(element);
    return { lines: lines(style.textDecorationLine), fontSize: parseFloat(style.fontSize) || 0 };
  });
  const styles = new Map();
  all.forEach((element, i) => {
    const inherited = styles.get(element.parentElement)?.lines ?? [];
    const { lines: mine, fontSize } = own[i];
    const missing = inherited.filter((line) => !mine.includes(line));
    const union = [...mine, ...missing];
    if (missing.length > 0) element.style.textDecorationLine = union.join(' ');
    styles.set(element, { lines: union, fontSize });
  });
  return styles;
}

// The widest glyph of a run, in ems, for finding runs that may not fit on a line.
const WIDEST_GLYPH = 1.25;

// Splits the copy's text into a node per word (the copy must be in the
// document: decorations and sizes are read from the computed style), after
// carrying the decorations down. Answers the nodes that hold a word, in
// document order, and the unbroken runs of word nodes (no blank between
// them) that may be wider than `lineWidth` pixels.
export function splitIntoWords(copy, styleOf, lineWidth = Infinity) {
  const styles = carryDecorations(copy, styleOf);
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
    const { lines: decoration, fontSize } = styles.get(parent) ?? { lines: [], fontSize: 0 };
    const pieces = wordPieces(node.data, decoration.length > 0);
    const nodes = pieces.length === 1 ? [node] : pieces.map((piece) => node.ownerDocument.createTextNode(piece));
    if (pieces.length > 1) node.replaceWith(...nodes);
    for (const piece of nodes) {
      if (!/\S/.test(piece.data)) {
        endRun();
        continue;
      }
      words.push(piece);
      if (/^\s/.test(piece.data)) endRun();
      run.push(piece);
      runWidth += piece.data.length * fontSize * WIDEST_GLYPH;
      if (/\s$/.test(piece.data)) endRun();
    }
  }
  endRun();
  return { words, longRuns };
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
