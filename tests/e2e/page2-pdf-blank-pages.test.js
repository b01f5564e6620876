// Empty lines in the examination PDF: those after the last words never start
// a page, a page that would show nothing is left out and the numbers go on
// without a gap, and empty lines in the middle keep their space. Works of one
// line a paragraph, a line at a time across the ends of page 1 and page 2,
// built in one program run and read back page by page.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Kestrio } from './lib/kestrio.js';
import { waitFor } from './lib/processes.js';
import { caretAtEnd, click, pressKeys, reachEditor, setSheet, sheetHtml, visible, waitForId } from './page2-helpers.js';
import { MM, pdfWords } from './pdf-words.js';

const CODE = 'PUSTE1';
// lines of 11 pt text at a line height of 1.5 in the 270 mm of a page: 46
const PER_PAGE = Math.floor(270 / ((11 * 1.5) / 72 * 25.4));
const EMPTY = '<div><br></div>';
const line = (n) => `<div>Wiersz ${n} pracy egzaminacyjnej: sąd ocenia przesłanki odpowiedzialności.</div>`;
const lines = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => line(from + i)).join('');

const middle = (w) => (w.yMin + w.yMax) / 2;

// The PDF's pages split at the closing section: for each content page its
// header, its number and the numbers of the work's lines on it (with the
// top of each), and the closing section's pages.
function readPages(pages) {
  const closing = pages.findIndex((page) => page.some((w, i) => w.text === 'Logi' && page[i + 1]?.text === 'systemu:'));
  assert.ok(closing > 0, `the closing section after the content (at ${closing})`);
  const content = pages.slice(0, closing).map((page) => {
    const body = page.filter((w) => middle(w) > 13 * MM && middle(w) < 286 * MM);
    return {
      header: page.filter((w) => middle(w) < 13 * MM).map((w) => w.text).join(' '),
      footer: page.filter((w) => middle(w) > 286 * MM).map((w) => w.text).join(' '),
      body,
      lines: body.flatMap((w, i) => (w.text === 'Wiersz' ? [{ n: Number(body[i + 1]?.text), top: w.yMin }] : [])),
    };
  });
  return { content, closing: pages.slice(closing) };
}

describe('empty lines in the examination PDF', () => {
  let k;
  let file;
  before(async () => {
    k = await Kestrio.start();
    await reachEditor(k, CODE);
    file = path.join(k.drive, 'praca', `moj-egzamin-${CODE}.pdf`);
  });
  after(async () => { await k?.stop(); });

  // Finishes with the sheet as it is and reads the PDF of the preview; back to editing.
  async function buildPdf() {
    fs.rmSync(file, { force: true });
    await click(k, 'save-pdf-btn');
    await click(k, 'confirm-yes');
    await waitForId(k, 'pdf-preview-iframe', 60000);
    const pages = await pdfWords(file);
    await click(k, 'pdf-back-btn');
    await waitFor(async () => !(await visible(k, 'pdf-preview-iframe')), 10000, 'the preview goes');
    return readPages(pages);
  }

  // Every content page shows lines of the work besides its header and number
  // "Strona n"; the work's lines are all there, in order; nothing but the
  // closing section follows.
  function assertPages({ content, closing }, count, name) {
    assert.deepEqual(content.map((page) => page.footer), Array.from({ length: content.length }, (_, i) => `Strona ${i + 1}`), name);
    content.forEach((page, i) => {
      assert.ok(page.header.startsWith(`${CODE} | `), `${name}: page ${i + 1}'s header "${page.header}"`);
      assert.ok(page.lines.length > 0, `${name}: page ${i + 1} shows no line of the work (${page.body.length} words)`);
    });
    assert.deepEqual(content.flatMap((page) => page.lines.map((l) => l.n)), Array.from({ length: count }, (_, i) => i + 1), `${name}: the lines`);
    assert.ok(closing.every((page) => page.length > 0), `${name}: the closing section's pages`);
  }

  test('lines a line at a time across the ends of page 1 and page 2, then one or several empty lines: no page without lines', async () => {
    // a page holds PER_PAGE lines: the empty lines after the last, or the last
    // line itself, cross a page end
    const counts = [PER_PAGE - 1, PER_PAGE, PER_PAGE + 1, 2 * PER_PAGE - 1, 2 * PER_PAGE, 2 * PER_PAGE + 1];
    const failures = [];
    for (const count of counts) {
      for (const empty of [1, 3]) {
        const name = `${count} lines and ${empty} empty`;
        const html = lines(1, count) + EMPTY.repeat(empty);
        await setSheet(k, html);
        const read = await buildPdf();
        try {
          assertPages(read, count, name);
          assert.equal(read.content.length, Math.ceil(count / PER_PAGE), `${name}: content pages`);
        } catch (error) {
          failures.push(`${error.message.split('\n')[0]} [${read.content.length} content pages, lines per page ${read.content.map((p) => p.lines.length).join('/')}]`);
        }
        assert.equal(await sheetHtml(k), html, `${name}: the sheet keeps its empty lines`);
      }
    }
    assert.deepEqual(failures, []);
  });

  test('Enter after the last sentence of a full page 1: one page, and the sheet and its last backup keep the empty line', async () => {
    await setSheet(k, lines(1, PER_PAGE));
    await caretAtEnd(k);
    await pressKeys(k, 'Return');
    await waitFor(async () => (await sheetHtml(k)).endsWith(EMPTY), 10000, 'the sheet ends with an empty line').catch(() => {});
    const html = await sheetHtml(k);
    assert.ok(html.endsWith(EMPTY), `the sheet ends with an empty line: …${html.slice(-60)}`);
    const read = await buildPdf();
    assertPages(read, PER_PAGE, 'typed');
    assert.equal(read.content.length, 1);
    assert.equal(await sheetHtml(k), html);
    const backup = await k.execute('const s = document.getElementById("saved-copies-select"); return s.options[s.options.length - 1].value;');
    const stored = JSON.parse(fs.readFileSync(path.join(k.drive, 'backup', backup), 'utf8'));
    assert.ok(stored[0].html.endsWith(EMPTY), `the backup ends with the empty line: …${stored[0].html.slice(-60)}`);
  });

  test('empty lines in the middle keep their space; pages of them alone are left out', async () => {
    // lines 1-20, 4 empty, 21-40, 100 empty (pages 2 and 3 show nothing), 41-50, 2 empty
    await setSheet(k, lines(1, 20) + EMPTY.repeat(4) + lines(21, 40) + EMPTY.repeat(100) + lines(41, 50) + EMPTY.repeat(2));
    const read = await buildPdf();
    assertPages(read, 50, 'middle');
    assert.equal(read.content.length, 2);
    const [first, second] = read.content;
    const top = (n) => [...first.lines, ...second.lines].find((l) => l.n === n).top;
    const pitch = (top(20) - top(1)) / 19;
    assert.ok(Math.abs(pitch - 16.5) < 0.05, `a line is 16.5 pt: ${pitch}`);
    // the place of every line, counted in lines from the first and on the page it lies on
    const at = (index) => top(1) + index * pitch - Math.floor(index / (270 / (16.5 / MM))) * 270 * MM;
    for (const [n, index] of [[21, 24], [40, 43], [41, 144], [50, 153]]) {
      assert.ok(Math.abs(top(n) - at(index)) < 0.5, `line ${n} at ${top(n).toFixed(2)} pt, ${at(index).toFixed(2)} pt expected`);
    }
    assert.deepEqual([first.lines.at(-1).n, second.lines[0].n], [40, 41]);
  });
});
