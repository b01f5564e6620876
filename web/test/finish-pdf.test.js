import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  createExamDocument,
  balanceGraphicsStates,
  writePageHeaders,
  writeClosingSection,
  examFileName,
  examCode,
  PDF_MARGIN,
} from '../src/finish-pdf.js';
import { drawDecorationBars } from '../src/copy-decorations.js';

// A real jsPDF document whose text calls are recorded with their page.
function recordedDocument() {
  const doc = createExamDocument();
  const texts = [];
  const original = doc.text.bind(doc);
  doc.text = (text, x, y, options) => {
    texts.push({ page: doc.getCurrentPageInfo().pageNumber, text, x, y, size: doc.getFontSize(), font: doc.requestedFont, options });
    return original(text, x, y, options);
  };
  standInForRoboto(doc);
  return { doc, texts };
}

// The Roboto faces are registered only by a build; the standard font stands in
// for them, and `doc.requestedFont` keeps what was asked for.
function standInForRoboto(doc) {
  const setFont = doc.setFont.bind(doc);
  doc.requestedFont = `${doc.getFont().fontName} ${doc.getFont().fontStyle}`;
  doc.setFont = (name, style) => {
    doc.requestedFont = `${name} ${style}`;
    return setFont(name === 'Roboto' ? 'helvetica' : name, style);
  };
}

test('file name and code fall back to "egzamin"', () => {
  const storage = (value) => ({ getItem: () => value });
  assert.equal(examFileName(examCode(storage('AB123'))), 'moj-egzamin-AB123.pdf');
  assert.equal(examFileName(examCode(storage(null))), 'moj-egzamin-egzamin.pdf');
  assert.equal(examCode(storage('')), 'egzamin');
  assert.equal(examCode({ getItem: () => { throw new Error('denied'); } }), 'egzamin');
});

test('every content page gets the header and its number, counting from 1', () => {
  const { doc, texts } = recordedDocument();
  doc.addPage();
  doc.addPage();
  // what the HTML renderer leaves selected after drawing
  doc.setFont('courier', 'bold');
  writePageHeaders(doc, 'AB123', '3.02.2025, 09:05:07');
  assert.deepEqual(
    texts.map(({ page, text, x, y, size, font }) => [page, text, x, y, size, font]),
    [1, 2, 3].flatMap((page) => [
      [page, 'AB123 | 3.02.2025, 09:05:07', 14, 12, 10, 'Roboto normal'],
      [page, `Strona ${page}`, 178, 289, 10, 'Roboto normal'],
    ]),
  );
});

test('closing section: title, wrapped report, log lines that continue on new pages at 20 mm', () => {
  const { doc, texts } = recordedDocument();
  const report = `EGZAMIN TRWAL: 2 godz. 5 min. ${'bardzo długi opis czasu '.repeat(12)}`;
  const logLines = Array.from({ length: 120 }, (_, i) => `2025-02-03 09:${String(i % 60).padStart(2, '0')}:00 | linia ${i}`);
  logLines[7] = `2025-02-03 09:07:00 | ${'długa linia loga '.repeat(40)}`;
  writeClosingSection(doc, report, `${logLines.join('\r\n')}\n`);

  assert.deepEqual(texts[0], { page: 2, text: 'Logi systemu:', x: 12, y: 20, size: 11, font: 'Roboto normal', options: undefined });
  const reportLines = texts.filter((t) => t.size === 8);
  assert.ok(reportLines.length > 1, 'the report wraps');
  reportLines.forEach((line, i) => {
    assert.equal(line.y, 27 + 5 * i);
    assert.equal(line.page, 2);
  });
  assert.ok(reportLines.every((line) => doc.getTextWidth(line.text) <= 176.01));

  const logParts = texts.filter((t) => t.size === 6);
  assert.equal(logParts[0].y, 27 + 5 * reportLines.length + 3);
  assert.ok(logParts.every((p) => p.x === 12 && Math.abs(p.options.maxWidth - 176) < 0.01 && p.y <= 280 && p.y >= 20));
  assert.ok(logParts.length > logLines.length + 2, 'the long log line is split into several logParts');
  assert.ok(logParts.every((p) => !p.text.includes('\r')));
  // each new page of the log starts at 20 mm, right after a part beyond 280 mm
  for (let i = 1; i < logParts.length; i += 1) {
    if (logParts[i].page !== logParts[i - 1].page) {
      assert.equal(logParts[i].page, logParts[i - 1].page + 1);
      assert.equal(logParts[i].y, 20);
      assert.ok(logParts[i - 1].y + 5 > 280);
    } else {
      assert.equal(logParts[i].y, logParts[i - 1].y + 5);
    }
  }
  assert.ok(doc.getNumberOfPages() >= 4);
  assert.equal(logParts.at(-1).text, '', 'the line break at the end leaves an empty last line');
});

test('pages added while the HTML renderer draws are balanced, so the header is drawn outside any saved state', () => {
  const doc = createExamDocument();
  standInForRoboto(doc);
  // what the renderer does around its drawing: a save on the pages it finds,
  // pages added meanwhile, a restore on every page at the end
  doc.context2d.save(true);
  doc.addPage();
  doc.addPage();
  doc.context2d.restore(true);
  balanceGraphicsStates(doc);
  writePageHeaders(doc, 'AB123', 'stamp');
  for (let page = 1; page <= 3; page += 1) {
    const lines = doc.internal.pages[page];
    let depth = 0;
    for (const line of lines) {
      if (line === 'q') depth += 1;
      if (line === 'Q') depth -= 1;
      assert.ok(depth >= 0, `page ${page}: a restore without a save`);
      if (line.includes('(AB123 | stamp) Tj') || line.includes(`(Strona ${page}) Tj`)) assert.equal(depth, 0, `page ${page}: header inside a saved state`);
    }
    assert.equal(depth, 0, `page ${page} ends balanced`);
    assert.ok(lines.some((line) => line.includes(`(Strona ${page}) Tj`)), `page ${page} has its number`);
  }
});

test('decoration bars are drawn on the page their line lies on, from the margins, in their colour', () => {
  const doc = createExamDocument();
  doc.addPage();
  const bars = [
    { x: 0, y: 100, width: 5000, height: 19, color: [0, 0, 0] },
    { x: 1200, y: 27000 + 500, width: 300, height: 19, color: [200, 0, 0] },
    { x: 0, y: 3 * 27000 + 10, width: 10, height: 19, color: [0, 0, 0] }, // beyond the rendered pages
  ];
  drawDecorationBars(doc, bars, { scale: 0.01, margin: PDF_MARGIN, pageHeight: 27000 });
  const k = 72 / 25.4;
  const rects = (page) => doc.internal.pages[page].filter((line) => / re$/.test(line))
    .map((line) => line.split(' ').slice(0, 4).map(Number));
  const near = (actual, expected) => actual.length === expected.length && actual.every((v, i) => Math.abs(v - expected[i]) < 0.01);
  // PDF rectangles: x, y from the page's bottom, width, and height downwards, in points
  assert.ok(near(rects(1)[0], [12 * k, (297 - 15 - 1) * k, 50 * k, -0.19 * k]), JSON.stringify(rects(1)));
  assert.ok(near(rects(2)[0], [24 * k, (297 - 15 - 5) * k, 3 * k, -0.19 * k]), JSON.stringify(rects(2)));
  assert.equal(rects(1).length + rects(2).length, 2);
  assert.ok(doc.internal.pages[2].some((line) => /^0\.78 0\. 0\. rg$/.test(line)), 'the second bar in its colour');
});
