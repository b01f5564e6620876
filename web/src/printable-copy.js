// The copy of the sheet that the PDF is rendered from, and the preparation of
// its layout for the HTML renderer.
//
// The renderer measures every word of a text node with a range of its own and
// draws it with one text call. Two of its habits cost most of the build time
// and spoil the result: it takes the computed "none" of text-decoration-line
// for a decoration, so every run of blanks is measured and drawn as well; and
// the range of the first word of a line also reports an empty box at the end
// of the line before, which makes it measure and draw that word letter by
// letter, each letter where the browser put it but drawn with the PDF font's
// widths. A text node per word avoids both: blank nodes are left out, and a
// word that begins its node has a single box. Measuring a short node is also
// far cheaper than measuring a word inside a long one.
//
// Its automatic paging cuts the page at a fixed height, so a line that lies
// across a page end would be drawn in halves on two pages; such lines are
// moved to the start of the next page before rendering.

// The copy, 190 px wide at 4 px text, so that with millimetres and scale 1 one
// CSS pixel is one millimetre of the page.
export function printableCopy(container) {
  const copy = container.cloneNode(true);
  Object.assign(copy.style, {
    border: 'none',
    boxShadow: 'none',
    margin: '0',
    padding: '0',
    background: '#fff',
    backgroundImage: 'none',
    width: '190px',
    zoom: '1',
    fontFamily: 'Roboto, sans-serif',
    fontSize: '4px',
    lineHeight: '1.5',
    whiteSpace: 'normal',
    wordBreak: 'normal',
    overflowWrap: 'normal',
    letterSpacing: 'normal',
    wordSpacing: 'normal',
    // the sheet's height on the screen would add empty pages after a short text
    minHeight: '0',
  });
  for (const list of copy.querySelectorAll('ol, ul')) {
    list.style.marginLeft = '6px';
    list.style.paddingLeft = '6px';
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
    width: '200px',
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

// Splits the copy's text into a node per word (the copy must be in the
// document: decorations are read from the computed style). Returns the nodes
// that hold a word, in document order.
export function splitIntoWords(copy, styleOf = (element) => getComputedStyle(element)) {
  const decorated = new Map();
  const words = [];
  for (const node of textNodes(copy)) {
    const parent = node.parentElement;
    if (!parent) continue;
    if (!decorated.has(parent)) decorated.set(parent, styleOf(parent).textDecorationLine !== 'none');
    const pieces = wordPieces(node.data, decorated.get(parent));
    if (pieces.length === 1) {
      if (/\S/.test(node.data)) words.push(node);
      continue;
    }
    const nodes = pieces.map((piece) => node.ownerDocument.createTextNode(piece));
    node.replaceWith(...nodes);
    for (const piece of nodes) if (/\S/.test(piece.data)) words.push(piece);
  }
  return words;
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
