// Finishing without going through: an empty sheet still gives a PDF, "← Wróć do
// edycji" on the question and on the preview both lead back to writing; and the
// pages of a long text, line by line.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Kestrio } from './lib/kestrio.js';
import { run, waitFor } from './lib/processes.js';
import { click, reachEditor, setSheet, visible, waitForId } from './page2-helpers.js';

const gone = (k, id) => waitFor(async () => !(await visible(k, id)), 10000, `#${id} goes`);

const MM = 72 / 25.4;

// The words of every page, with their boxes in points from the top, as pdftotext reads them.
async function pdfWords(file) {
  const { stdout } = await run('pdftotext', ['-bbox', file, '-']);
  return stdout.split('<page ').slice(1).map((page) =>
    [...page.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)]
      .map(([, xMin, yMin, xMax, yMax, text]) => ({ text, xMin: +xMin, yMin: +yMin, xMax: +xMax, yMax: +yMax })));
}

describe('finishing, and going back to writing', () => {
  let k;
  before(async () => {
    k = await Kestrio.start({ drive: 'media' });
    await reachEditor(k, 'PUSTY1');
  });
  after(async () => { await k?.stop(); });

  test('"NIE" on the question: no PDF, the candidate goes on writing', async () => {
    await setSheet(k, '<div>tekst</div>', [[0, 0], 1]);
    await click(k, 'save-pdf-btn');
    await click(k, 'confirm-no');
    await gone(k, 'confirm-no');
    assert.equal(fs.existsSync(path.join(k.drive, 'praca', 'moj-egzamin-PUSTY1.pdf')), false);
    await waitFor(() => /\[UI\] Użytkownik kliknął 'NIE' w potwierdeniu zakańczenia/.test(k.readLog('sys')), 5000, 'the NIE line');
  });

  test('an empty sheet: no last copy, a warning line, and still a PDF and its preview; back to editing from there', async () => {
    await setSheet(k, '', null);
    await click(k, 'save-pdf-btn');
    await waitForId(k, 'confirm-yes');
    assert.match(k.readLog('sys'), /\[PDF\]\[WARN\] Nie udało się utworzyć kopii przy kliknięciu 'Podgląd PDF'/);
    await click(k, 'confirm-yes');
    await waitForId(k, 'pdf-preview-iframe', 60000);
    const pages = await pdfWords(path.join(k.drive, 'praca', 'moj-egzamin-PUSTY1.pdf'));
    const texts = pages.map((words) => words.map((w) => w.text).join(' '));
    assert.equal(texts.findIndex((text) => text.includes('Logi systemu:')), 1, `one content page: ${texts.join(' / ')}`);
    assert.match(texts[0], /^PUSTY1 \| .+ Strona 1$/);
    assert.equal(await k.execute('return document.getElementById("save-pdf-btn").disabled'), false);

    await click(k, 'pdf-back-btn');
    await gone(k, 'pdf-preview-iframe');
    await waitFor(() => k.readLog('user').includes('Podglad PDF: wrocono do edycji'), 5000, 'the user-log line');
    assert.equal(k.exitCode(), null, 'the examination goes on');
    assert.equal(await visible(k, 'editor-container'), true);
  });

  test('a long text: every line whole on one page and in order, bold and italic words on their own line', async () => {
    // paragraphs of several lines, a bold word before and an italic one after
    // numbered words; page ends fall inside paragraphs
    const paragraphs = 40;
    const words = 30;
    const html = Array.from({ length: paragraphs }, (_, p) =>
      `<div><b>gruby${p}</b> ${Array.from({ length: words }, (_, w) => `w${p}x${w}`).join(' ')} <i>pochyly${p}</i></div>`);
    await setSheet(k, html.join(''), [[0, 0], 0]);
    await click(k, 'save-pdf-btn');
    await click(k, 'confirm-yes');
    await waitForId(k, 'pdf-preview-iframe', 60000);
    const pages = await pdfWords(path.join(k.drive, 'praca', 'moj-egzamin-PUSTY1.pdf'));
    await click(k, 'pdf-back-btn');
    await gone(k, 'pdf-preview-iframe');

    const content = pages.slice(0, pages.findIndex((page) => page.some((w) => w.text === 'Logi')));
    assert.ok(content.length >= 3, `content pages: ${content.length}`);
    // The rendered text lies between the top and bottom margins (a descender
    // may reach a little below); a line cut by a page end reaches across one.
    const [top, bottom] = [15 * MM, (297 - 12) * MM];
    content.forEach((page, i) => {
      for (const w of page) {
        const across = (edge) => w.yMin < edge - MM && w.yMax > edge + MM;
        assert.ok(!across(top) && !across(bottom), `page ${i + 1}: "${w.text}" at ${w.yMin}-${w.yMax} pt`);
      }
    });
    const all = content.flat();
    const numbered = all.filter((w) => /^w\d+x\d+$/.test(w.text)).map((w) => w.text);
    const expected = Array.from({ length: paragraphs * words }, (_, n) => `w${Math.floor(n / words)}x${n % words}`);
    assert.deepEqual(numbered, expected, 'every word once, in order');
    const sameLine = (a, b) => Math.abs(a.yMax - b.yMax) < 0.6;
    for (let p = 0; p < paragraphs; p += 1) {
      const find = (text) => all.find((w) => w.text === text);
      const [bold, first, last, italic] = [`gruby${p}`, `w${p}x0`, `w${p}x${words - 1}`, `pochyly${p}`].map(find);
      assert.ok(bold && italic, `the formatted words of paragraph ${p}`);
      assert.ok(sameLine(bold, first) && bold.xMin < first.xMin, `bold before its line's first word: ${JSON.stringify([bold, first])}`);
      assert.ok(sameLine(italic, last) && italic.xMin > last.xMin, `italic after its line's last word: ${JSON.stringify([last, italic])}`);
    }
  });
});

// The approval's save failing: the warning line, and the program ends all the
// same with the first PDF still in the work folder. The work folder is made
// read-only (a read-only bind mount: the tests run as root, to whom file modes
// mean nothing) and Downloads' copy is in the way of a folder.
describe('approval with the final save failing', () => {
  let k;
  let work;
  let mounted = false;
  before(async () => {
    k = await Kestrio.start({ drive: 'media' });
    await reachEditor(k, 'ZAPIS2');
    work = path.join(k.drive, 'praca');
  });
  after(async () => {
    if (mounted) await run('umount', [work]).catch(() => {});
    await k?.stop();
  });

  test('the warning is logged, the program ends with code 0, the first PDF stays', async (t) => {
    await setSheet(k, '<div>pierwsza wersja</div>', [[0, 0], 0]);
    await click(k, 'save-pdf-btn');
    await click(k, 'confirm-yes');
    await waitForId(k, 'pdf-preview-iframe', 60000);
    const file = path.join(work, 'moj-egzamin-ZAPIS2.pdf');
    const first = fs.readFileSync(file);

    const bind = await run('mount', ['--bind', work, work]).catch((error) => error);
    if (bind instanceof Error) return t.skip(`no bind mount here: ${bind.message}`);
    mounted = true;
    await run('mount', ['-o', 'remount,ro,bind', work]);
    const downloads = path.join(k.desktop.downloads, 'moj-egzamin-ZAPIS2.pdf');
    fs.rmSync(downloads);
    fs.mkdirSync(path.join(downloads, 'zajete'), { recursive: true });

    await click(k, 'pdf-close-btn');
    assert.equal(await k.waitForExit(60000), 0);
    assert.match(k.readLog('sys'),
      /\[PDF\]\[WARN\] Nie udało się zapisać finalnego PDF po zatwierdzeniu: Nie udało się zapisać PDF ani w Pobrane, ani w folderze 'praca' obok EXE\./);
    assert.doesNotMatch(k.readLog('sys'), /Finalny PDF zapisany/);
    assert.ok(fs.readFileSync(file).equals(first), 'the first PDF is left as it was');
  });
});
