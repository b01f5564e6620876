// The examination PDF as a reader sees it: even word spacing on left-aligned
// lines, the page geometry, every formatting of the sheet, and every
// character of the sheet (long unbroken runs wrap instead of being cut).
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Kestrio } from './lib/kestrio.js';
import { waitFor } from './lib/processes.js';
import { click, reachEditor, setSheet, visible, waitForId } from './page2-helpers.js';
import { IMAGE_EM, INDENT_EM, SHEET_HTML } from './page2-pdf-sheet.js';
import { MM, faceWidths, pagePixels, pdfWords, textLines } from './pdf-words.js';

const CODE = 'ODSTEP1';
// space widths of the Roboto faces, in ems
const SPACE_EM = 0.248;

// the copy is 190 mm wide from the left margin
const [TOP, BOTTOM, LEFT, RIGHT] = [15 * MM, (297 - 12) * MM, 12 * MM, (12 + 190) * MM];
const isMarker = (text) => /^(•|◦|▪|\d+\.)$/.test(text);

describe('the examination PDF read back', () => {
  let k;
  let file;
  let pages;
  let sheetText;
  // box height per point of font size (pdftotext's boxes span the font's ascent and descent)
  let boxPerPoint;
  const sizeOf = (word) => (word.yMax - word.yMin) / boxPerPoint;
  const content = () => pages.slice(0, pages.findIndex((page) => page.some((w) => w.text === 'Logi')))
    .map((page) => page.filter((w) => w.yMin > 13 * MM && w.yMax < 286 * MM));

  before(async () => {
    k = await Kestrio.start({ drive: 'media' });
    await reachEditor(k, CODE);
    await setSheet(k, SHEET_HTML, [[0, 0], 0]);
    sheetText = await k.execute('return document.getElementById("editor-container").textContent');
    await click(k, 'save-pdf-btn');
    await click(k, 'confirm-yes');
    await waitForId(k, 'pdf-preview-iframe', 60000);
    file = path.join(k.drive, 'praca', `moj-egzamin-${CODE}.pdf`);
    pages = await pdfWords(file);
    await click(k, 'pdf-back-btn');
    await waitFor(async () => !(await visible(k, 'pdf-preview-iframe')), 10000, 'the preview goes');
    // the size of the first word, from its width in the regular face
    const first = pages[0].find((w) => w.text === 'Zgodnie');
    boxPerPoint = (first.yMax - first.yMin) / ((first.xMax - first.xMin) / faceWidths('Zgodnie', 1).normal);
  });
  after(async () => { await k?.stop(); });

  test('geometry: 11 pt text from the left margin, inside the margins; header and page number in place', () => {
    const pagesOfText = content();
    assert.ok(pagesOfText.length >= 2, `content pages: ${pagesOfText.length}`);
    pages.slice(0, pagesOfText.length).forEach((page, i) => {
      const header = page.find((w) => w.text === CODE);
      const number = page.find((w, j) => w.text === String(i + 1) && page[j - 1]?.text === 'Strona');
      assert.ok(header && number, `page ${i + 1}: header and number`);
      assert.ok(Math.abs(header.xMin - 14 * MM) < 0.2, `page ${i + 1}: header ${JSON.stringify(header)}`);
      assert.ok(Math.abs(page.find((w) => w.text === 'Strona').xMin - 178 * MM) < 0.2, `page ${i + 1}: number`);
    });
    const body = pagesOfText.flat().filter((w) => /^(Zgodnie|Kodeksu|odpowiedzialności,)$/.test(w.text));
    assert.ok(body.length >= 40, `body words: ${body.length}`);
    for (const word of body) assert.ok(Math.abs(sizeOf(word) - 11) < 0.15, `"${word.text}" at ${sizeOf(word).toFixed(2)} pt`);
    const firstWords = pagesOfText.flat().filter((w) => w.text === 'Zgodnie');
    for (const word of firstWords) assert.ok(Math.abs(word.xMin - LEFT) < 0.3, `a paragraph starts at ${(word.xMin / MM).toFixed(2)} mm`);
    // lengths of the sheet keep their size against the text: 11 pt ems
    const em = 11 / 72 * 25.4 * MM;
    const indented = pagesOfText.flat().find((w) => w.text === 'Wcięty');
    assert.ok(Math.abs(indented.xMin - (LEFT + INDENT_EM * em)) < 0.3, `the indentation: ${(indented.xMin / MM).toFixed(2)} mm`);
    pagesOfText.forEach((page, i) => {
      for (const w of page) {
        assert.ok(w.xMin > LEFT - 0.3 && w.xMax < RIGHT + 0.3, `page ${i + 1}: "${w.text}" from ${w.xMin} to ${w.xMax} pt`);
        assert.ok(w.yMin > TOP - MM && w.yMax < BOTTOM + MM, `page ${i + 1}: "${w.text}" at ${w.yMin}-${w.yMax} pt`);
      }
    });
  });

  // The content's words with whether the sheet has a blank before each (list markers left out).
  const wordsWithBlanks = () => {
    const text = sheetText;
    let at = 0;
    return content().flatMap(textLines).map((line) => line.filter((w, i) => !(i === 0 && isMarker(w.text))).map((word) => {
      const start = text.slice(at).search(/\S/) + at;
      assert.equal(text.slice(start, start + word.text.length), word.text, `"${word.text}" next in the sheet's text`);
      at = start + word.text.length;
      return { ...word, blankBefore: start > 0 && /\s/.test(text[start - 1]) };
    }));
  };

  test('every gap between two words of a line is a space of its font size, within 25 %; no gap where the sheet has no blank', () => {
    const bad = [];
    let gaps = 0;
    for (const line of wordsWithBlanks()) {
      for (let i = 1; i < line.length; i += 1) {
        const [a, b] = [line[i - 1], line[i]];
        const space = b.blankBefore ? SPACE_EM * sizeOf(a) : 0;
        const gap = b.xMin - a.xMax;
        gaps += 1;
        if (Math.abs(gap - space) > 0.25 * SPACE_EM * sizeOf(a)) bad.push(`"${a.text}${b.blankBefore ? ' ' : ''}${b.text}": ${(gap / (SPACE_EM * sizeOf(a))).toFixed(2)} of a space`);
      }
    }
    assert.ok(gaps > 700, `gaps measured: ${gaps}`);
    assert.deepEqual(bad, [], `${bad.length} of ${gaps} gaps off`);
  });

  test('every character of the sheet is in the PDF, in order; long runs are wrapped within the margins', () => {
    const lines = content().flatMap(textLines);
    const text = lines.map((line) => line.filter((w, i) => !(i === 0 && isMarker(w.text))).map((w) => w.text).join('')).join('');
    const expected = sheetText.replace(/\s+/g, '');
    assert.equal(text.length, expected.length);
    assert.equal(text, expected);
    const dots = lines.filter((line) => line.some((w) => /^\.{20,}$/.test(w.text) || /^Podpis:/.test(w.text)));
    assert.ok(dots.length >= 2, 'the row of dots goes on over more than one line');
  });

  test('bold, italic, underline under bold, italic and commented words, the comment\'s colour, an image', async () => {
    const words = content().flatMap((page, p) => page.map((w) => ({ ...w, page: p + 1 })));
    const find = (text) => {
      const word = words.find((w) => w.text === text);
      assert.ok(word, `"${text}" in the PDF`);
      return word;
    };
    const faceOf = (word) => {
      const widths = faceWidths(word.text, sizeOf(word));
      const [face, width] = Object.entries(widths).sort((a, b) => Math.abs(a[1] - (word.xMax - word.xMin)) - Math.abs(b[1] - (word.xMax - word.xMin)))[0];
      return Math.abs(width - (word.xMax - word.xMin)) < 0.02 * width ? face : `none (${JSON.stringify(widths)} / ${word.xMax - word.xMin})`;
    };
    // a row of dark pixels across the middle of the word, from its baseline to just below its box
    const underlined = async (word) => {
      const h = word.yMax - word.yMin;
      const w = word.xMax - word.xMin;
      const region = { x: word.xMin + 0.1 * w, y: word.yMin + 0.6 * h, width: 0.8 * w, height: 0.5 * h };
      const pixels = await pagePixels(file, word.page, region);
      for (let y = 0; y < pixels.height; y += 1) {
        let dark = 0;
        for (let x = 0; x < pixels.width; x += 1) if (pixels.at(x, y).reduce((s, v) => s + v, 0) < 3 * 140) dark += 1;
        if (dark >= 0.97 * pixels.width) return true;
      }
      return false;
    };
    const yellow = async (word) => {
      const pixels = await pagePixels(file, word.page, { x: word.xMin, y: word.yMin, width: word.xMax - word.xMin, height: word.yMax - word.yMin }, 150);
      let count = 0;
      for (let y = 0; y < pixels.height; y += 1) {
        for (let x = 0; x < pixels.width; x += 1) {
          const [r, g, b] = pixels.at(x, y);
          if (r > 200 && g > 180 && b < 140) count += 1;
        }
      }
      return count / (pixels.width * pixels.height);
    };
    // the image, right after its caption and as wide against the text as on the sheet
    const caption = find('Rysunek:');
    const width = IMAGE_EM * sizeOf(caption);
    const image = await pagePixels(file, caption.page, { x: caption.xMax + 0.4 * width, y: caption.yMin, width: 0.5 * width, height: caption.yMax - caption.yMin }, 150);
    const after = await pagePixels(file, caption.page, { x: caption.xMax + 1.15 * width, y: caption.yMin, width: 0.2 * width, height: caption.yMax - caption.yMin }, 150);
    const red = (pixels) => {
      let count = 0;
      for (let y = 0; y < pixels.height; y += 1) {
        for (let x = 0; x < pixels.width; x += 1) {
          const [r, g, b] = pixels.at(x, y);
          if (r > 180 && g < 80 && b < 80) count += 1;
        }
      }
      return count / (pixels.width * pixels.height);
    };
    assert.ok(red(image) > 0.3 && red(after) === 0, `the image: ${red(image)}, after it: ${red(after)}`);
    for (const n of [0, 6, 13]) {
      const cases = [
        [`Podkreślenie${n}`, 'normal', true],
        [`pogrubienie${n}`, 'bold', true],
        [`kursywę${n}`, 'italic', true],
        [`komentarz${n}`, 'normal', true],
        [`razem${n}`, 'normal', true],
        [`obowiązany${n}`, 'bold', false],
        [`ocenia${n}`, 'italic', false],
      ];
      for (const [text, face, line] of cases) {
        const word = find(text);
        assert.equal(faceOf(word), face, `"${text}" set in ${face}`);
        assert.equal(await underlined(word), line, `"${text}" ${line ? 'underlined' : 'not underlined'}`);
      }
      assert.ok(await yellow(find(`komentarz${n}`)) > 0.3, `komentarz${n} on the comment's yellow`);
      assert.ok(await yellow(find(`razem${n}`)) < 0.05, `razem${n} is not`);
    }
  });
});
