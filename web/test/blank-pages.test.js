import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageIsBlank } from '../src/blank-pages.js';
import { createExamDocument, finishContentPages, PAGE_CONTENT_HEIGHT } from '../src/finish-pdf.js';

// a red PNG 12 x 3 pixels
const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAwAAAADCAIAAAAoQXllAAAAEklEQVR4nGO4w8BAEBFWQawiANTBHvGKcKT4AAAAAElFTkSuQmCC';
const H = PAGE_CONTENT_HEIGHT;

test('a page is blank when all it paints is white: operators read as a content stream', () => {
  const cases = [
    ['white background', ['1. 1. 1. rg', '34 799 527 -765 re', 'f'], true],
    ['white in gray and CMYK, a white stroke', ['1. g', '0 0 9 9 re', 'f*', '0 0 0 0 K', '0 0 m', '9 0 l', 'S'], true],
    ['a clip and colours set, nothing painted', ['q', '0 0 9 9 re', 'W', 'n', '0. 0. 0. rg', 'Q'], true],
    ['an empty string, invisible text', ['BT\n/F1 12 Tf\n0. g\n() Tj\n<> Tj\n3 Tr\n(x) Tj\nET'], true],
    ['a word', ['BT\n/F1 12 Tf\n0. g\n1 0 0 1 34 771 Tm\n(\\)) Tj\nET'], false],
    ['a word by glyph ids', ['BT\n/F2 31 Tf\n0. g\n<0041004C> Tj\nET'], false],
    ['a word in an array', ['BT /F1 12 Tf [(W) 120 (ord)] TJ ET'], false],
    ['a coloured box', ['1. 0.92 0.23 rg', '0 0 9 9 re', 'f'], false],
    ['the colour of before q, after Q', ['q', '1. g', 'Q', '0 0 9 9 re', 'f'], false],
    ['a grey rule', ['0.6 G', '0 0 m', '9 0 l', 'S'], false],
    ['an image', ['q', '9 0 0 3 12 20 cm', '/I0 Do', 'Q'], false],
    ['a colour space of its own', ['/Cs1 cs', '1 sc', '0 0 9 9 re', 'f'], false],
    ['what cannot be read', ['(unterminated', 'f'], false],
  ];
  for (const [name, lines, blank] of cases) assert.equal(pageIsBlank(lines), blank, name);
});

// Pages drawn as the HTML renderer draws them (its drawing context, paging at
// the content height, a save on the first page and a restore at the end),
// under the copy's white background `height` mm tall; then made ready for the
// closing section.
function rendered(height, draw, bars = []) {
  const doc = createExamDocument();
  const c = doc.context2d;
  Object.assign(c, { autoPaging: true, margin: [15, 12, 12, 12], posX: 0, posY: 0 });
  c.save(true);
  c.fillStyle = '#fff';
  c.fillRect(0, 0, 190, height);
  c.font = '11pt helvetica';
  c.fillStyle = '#000';
  draw(c, doc);
  c.restore(true);
  const drawn = doc.internal.pages.slice(1);
  finishContentPages(doc, bars, 'AB123', 'stamp');
  return { doc, kept: doc.internal.pages.slice(1).map((page) => drawn.indexOf(page) + 1) };
}

test('the rendered pages that show nothing are taken out before the headers; the others are numbered without a gap', () => {
  const word = (c, y) => c.fillText('Linia', 0, y);
  const cases = [
    ['an empty line after the last words of page 1', H + 5, (c) => word(c, 264), [1]],
    ['empty lines after the last words of page 2', 2 * H + 30, (c) => { word(c, 10); word(c, H + 260); }, [1, 2]],
    ['a page of empty lines in the middle', 3 * H - 20, (c) => { word(c, 10); word(c, 2 * H + 10); }, [1, 3]],
    ['a page of them first', 2 * H - 20, (c) => word(c, H + 10), [2]],
    ['a comment\'s background alone', H + 20, (c) => { word(c, 10); c.fillStyle = 'rgb(255, 235, 59)'; c.fillRect(0, H + 5, 30, 5); }, [1, 2]],
    ['a rule alone', H + 20, (c) => {
      word(c, 10);
      c.strokeStyle = '#999';
      c.beginPath();
      c.moveTo(0, H + 10);
      c.lineTo(190, H + 10);
      c.stroke();
    }, [1, 2]],
    ['an image alone', H + 20, (c, doc) => { word(c, 10); doc.setPage(2); doc.addImage(PNG, 'PNG', 12, 20, 12, 3); }, [1, 2]],
    ['white text and a white box', H + 20, (c) => { word(c, 10); c.fillStyle = '#fff'; word(c, H + 10); c.fillRect(0, H + 12, 30, 5); }, [1]],
    ['an empty work', 100, () => {}, [1]],
  ];
  for (const [name, height, draw, kept] of cases) {
    const { doc, kept: seen } = rendered(height, draw);
    assert.deepEqual(seen, kept, name);
    kept.forEach((_, i) => {
      const lines = doc.internal.pages[i + 1];
      assert.ok(lines.some((line) => line.includes(`(Strona ${i + 1}) Tj`)) && lines.some((line) => line.includes('(AB123 | stamp) Tj')), `${name}: page ${i + 1}'s header and number`);
    });
  }
  // an underline bar (pixels of the copy) alone on page 2 shows; they are drawn before the blank pages go
  const underline = { x: 0, y: (H + 10) * 100, width: 3000, height: 19, color: [0, 0, 0] };
  assert.deepEqual(rendered(H + 20, (c) => word(c, 10), [underline]).kept, [1, 2], 'an underline alone');
});
