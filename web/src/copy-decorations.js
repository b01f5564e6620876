// The text decorations of the printable copy (underline, line through,
// overline), drawn on the PDF's pages as bars instead of by the HTML
// renderer.
//
// The renderer draws a decoration only under text whose own element has it,
// while the browser also draws those of its ancestors (bold text inside
// underlined text lost its line); and it draws it one pixel thick at a
// whole-pixel position, a hairline at the scale the copy is laid out at. So
// the decorations are taken out of the copy before rendering, the boxes of
// the text they run under are measured once the layout is final, and each
// line of it becomes a bar at the font's own position and thickness.

// Roboto's metrics, in ems: where the baseline lies in a text box (ascent of
// ascent + descent), and the positions and thickness of the lines.
const BASELINE_IN_BOX = 1900 / 2400;
const THICKNESS = 0.05;
const UNDERLINE_BELOW = 0.1;
const LINE_THROUGH_ABOVE = 0.26;
const OVERLINE_ABOVE = 0.93;

const linesOf = (value) => (value && value !== 'none' ? value.split(/\s+/).filter((line) => line !== 'blink') : []);

function elements(root) {
  const walker = root.ownerDocument.createTreeWalker(root, 1 /* NodeFilter.SHOW_ELEMENT */);
  const nodes = [root];
  while (walker.nextNode()) nodes.push(walker.currentNode);
  return nodes;
}

function rgb(color) {
  const parts = /rgba?\(\s*([\d.]+)[,\s]+([\d.]+)[,\s]+([\d.]+)/.exec(String(color));
  return parts ? parts.slice(1, 4).map((v) => Math.round(Number(v))) : [0, 0, 0];
}

// Takes the decorations out of the copy: answers each element's font size in
// pixels, and the elements that start a decoration (with its lines, colour
// and font size), in document order. Their own decoration is set to none, so
// the renderer draws none. All styles are read before any is written, so the
// styles are worked out once.
export function takeDecorations(copy, styleOf = (element) => getComputedStyle(element)) {
  const all = elements(copy);
  const own = all.map((element) => {
    const style = styleOf(element);
    return { lines: linesOf(style.textDecorationLine), fontSize: parseFloat(style.fontSize) || 0, color: style.color };
  });
  const fontSizes = new Map();
  const decorated = [];
  const inherited = new Map();
  all.forEach((element, i) => {
    const above = inherited.get(element.parentElement) ?? [];
    const { lines, fontSize, color } = own[i];
    const added = lines.filter((line) => !above.includes(line));
    inherited.set(element, [...above, ...added]);
    fontSizes.set(element, fontSize);
    if (added.length > 0) decorated.push({ element, lines: added, color: rgb(color), fontSize });
    if (lines.length > 0) element.style.textDecorationLine = 'none';
  });
  return { fontSizes, decorated };
}

// The line boxes of an element's words, each {left, right, baseline}: a
// line runs from its first word to its last, so it goes under the blanks
// between words but not past the last word of a line.
function textLines(element) {
  const document = element.ownerDocument;
  const walker = document.createTreeWalker(element, 4 /* NodeFilter.SHOW_TEXT */);
  const range = document.createRange();
  const rects = [];
  while (walker.nextNode()) {
    const node = walker.currentNode;
    if (!/\S/.test(node.data)) continue;
    range.selectNodeContents(node);
    for (const rect of range.getClientRects()) if (rect.width > 0 && rect.height > 0) rects.push(rect);
  }
  rects.sort((a, b) => a.top - b.top);
  const lines = [];
  for (const rect of rects) {
    const baseline = rect.top + rect.height * BASELINE_IN_BOX;
    const middle = rect.top + rect.height / 2;
    const line = lines.find((l) => middle > l.top && middle < l.bottom);
    if (line) {
      line.left = Math.min(line.left, rect.left);
      line.right = Math.max(line.right, rect.right);
      line.baseline = Math.max(line.baseline, baseline);
    } else {
      lines.push({ top: rect.top, bottom: rect.bottom, left: rect.left, right: rect.right, baseline });
    }
  }
  return lines;
}

// The bars of the decorations, in pixels of the copy from the top left of
// `origin` (the element the renderer's canvas starts at).
export function decorationBars(decorated, origin) {
  const { left, top } = origin.getBoundingClientRect();
  const bars = [];
  for (const { element, lines, color, fontSize } of decorated) {
    const height = THICKNESS * fontSize;
    for (const line of textLines(element)) {
      for (const kind of lines) {
        const middle = {
          underline: line.baseline + UNDERLINE_BELOW * fontSize,
          'line-through': line.baseline - LINE_THROUGH_ABOVE * fontSize,
          overline: line.baseline - OVERLINE_ABOVE * fontSize,
        }[kind];
        if (middle === undefined) continue;
        bars.push({ x: line.left - left, y: middle - height / 2 - top, width: line.right - line.left, height, color });
      }
    }
  }
  return bars;
}

// Draws the bars on the rendered pages: `scale` millimetres per pixel, the
// content starting at the margins' top left and cut into pages of
// `pageHeight` pixels, as the renderer's paging does.
export function drawDecorationBars(doc, bars, { scale, margin, pageHeight }) {
  const [top, , , left] = margin;
  for (const bar of bars) {
    const page = Math.floor(bar.y / pageHeight);
    if (page < 0 || page >= doc.getNumberOfPages()) continue;
    doc.setPage(page + 1);
    doc.saveGraphicsState();
    doc.setFillColor(...bar.color);
    doc.rect(left + bar.x * scale, top + (bar.y - page * pageHeight) * scale, bar.width * scale, bar.height * scale, 'F');
    doc.restoreGraphicsState();
  }
}
