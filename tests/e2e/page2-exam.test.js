// A whole examination as a candidate takes it, in the real program: the text
// typed and formatted, a manual copy made and restored, finishing confirmed,
// the preview approved, and then the files the program leaves behind.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Kestrio } from './lib/kestrio.js';
import { run, sleep, waitFor } from './lib/processes.js';
import { caretAtEnd, click, pressKeys, reachEditor, rightClick, sheetHtml, sheetText as rawSheetText, typeText, waitForId } from './page2-helpers.js';

// The engine types a space next to other white space as a no-break space.
const sheetText = async (k) => (await rawSheetText(k)).replaceAll('\u00a0', ' ');

const CODE = 'EGZ42';
const PDF = `moj-egzamin-${CODE}.pdf`;

const paragraph = (i) =>
  `Akapit ${i}. Zgodnie z art. 415 Kodeksu cywilnego, kto z winy swej wyrządził drugiemu szkodę, ` +
  'obowiązany jest do jej naprawienia. Sąd bada winę, szkodę i związek przyczynowy między nimi. ';

async function pastePlain(k, text) {
  await k.execute(`document.addEventListener('copy', (event) => {
      event.preventDefault();
      event.clipboardData.setData('text/plain', arguments[0]);
    }, { once: true, capture: true });`, text);
  await pressKeys(k, 'ctrl+c', 'ctrl+v');
}

// Types with real keys and waits until the engine has put the text in.
async function type(k, text) {
  await typeText(k, text);
  await waitFor(async () => (await sheetText(k)).includes(text), 20000, `typed: ${text}`);
}

async function chooseHeading(k, value) {
  await k.execute(`const select = document.getElementById('header-select');
    select.value = arguments[0];
    select.dispatchEvent(new Event('change', { bubbles: true }));`, value);
}

describe('a whole examination', () => {
  let k;
  let backupName = '';
  let writtenHtml = '';
  before(async () => {
    k = await Kestrio.start({ drive: 'media', examReady: true });
    await reachEditor(k, CODE, { checksPass: true });
  });
  after(async () => { await k?.stop(); });

  test('the candidate writes and formats several pages', async () => {
    await (await waitForId(k, 'editor-container')).click();
    await chooseHeading(k, 'h2');
    await type(k, 'Kazus pierwszy');
    await pressKeys(k, 'Return');
    await chooseHeading(k, '');
    await k.driver.findElement({ css: 'button[data-cmd="bold"]' }).click();
    await type(k, 'Teza glowna');
    await k.driver.findElement({ css: 'button[data-cmd="bold"]' }).click();
    await type(k, ' i dalszy tekst.');
    await pressKeys(k, 'Return', 'Tab');
    await type(k, 'Akapit z wcieciem.');
    await pressKeys(k, 'Return');
    await k.driver.findElement({ css: 'button[data-cmd="insertUnorderedList"]' }).click();
    await type(k, 'punkt pierwszy');
    await pressKeys(k, 'Return');
    await type(k, 'punkt drugi');
    await pressKeys(k, 'Return', 'Return');
    await pastePlain(k, Array.from({ length: 130 }, (_, i) => paragraph(i + 1)).join('\n'));
    await waitFor(async () => (await sheetText(k)).includes('Akapit 130.'), 10000, 'the pasted pages');

    // a comment on the bold thesis
    await k.execute(`const b = document.querySelector('#editor-container b');
      const range = document.createRange();
      range.selectNodeContents(b);
      getSelection().removeAllRanges();
      getSelection().addRange(range);`);
    await rightClick(k, '#editor-container b', 10);
    await click(k, 'context-add-comment');
    await (await waitForId(k, 'comment-textarea')).sendKeys('Dopisać orzecznictwo');
    await click(k, 'comment-save');

    const html = await sheetHtml(k);
    const has = (pattern, what) => assert.ok(pattern.test(html), `${what}: ${html.slice(0, 400)}`);
    has(/<h2>Kazus pierwszy<\/h2>/, 'the heading');
    has(/<b><span data-comment="Dopisać orzecznictwo"[^>]*>Teza glowna<\/span><\/b>/, 'the comment on the bold thesis');
    // the engine alternates no-break and plain spaces once text follows them
    has(/<div>(&nbsp;| ){4}Akapit z wcieciem\./, 'the Tab indentation');
    has(/<ul><li>punkt pierwszy<\/li><li>punkt drugi<\/li><\/ul>/, 'the list');
    const height = await k.execute('return document.getElementById("editor-container").scrollHeight');
    assert.ok(height > 3 * 1000, `several pages: ${height}px`);
    writtenHtml = html;
  });

  test('a manual copy is made and restored after "TAK"', async () => {
    await click(k, 'save-copy-btn');
    await waitFor(async () => (await k.execute('return document.querySelector(".kes-copy-notice")?.textContent || ""')) !== '', 10000, 'notice');
    backupName = (await k.execute('return document.querySelector(".kes-copy-notice").textContent')).replace('Zapisano kopię: ', '');

    await caretAtEnd(k);
    await type(k, 'zmiana po kopii');
    await waitFor(async () => k.execute('return [...document.getElementById("saved-copies-select").options].some((o) => o.value === arguments[0])', backupName), 5000, 'listed');
    await k.execute(`const select = document.getElementById('saved-copies-select');
      select.value = arguments[0];
      select.dispatchEvent(new Event('change', { bubbles: true }));`, backupName);
    await click(k, 'yes');
    await waitFor(async () => !(await sheetText(k)).includes('zmiana po kopii'), 10000, 'restored');
    assert.equal(await sheetHtml(k), writtenHtml.replace(/<!--.*?-->/g, ''));
  });

  test('finishing: confirmation, preview, approval, and the program ends with code 0', async () => {
    // Backups are named to the second: finishing's last copy must not take the manual copy's name.
    await sleep(1100);
    await click(k, 'save-pdf-btn');
    await waitForId(k, 'confirm-yes');
    const started = Date.now();
    await click(k, 'confirm-yes');
    await waitForId(k, 'pdf-preview-iframe', 60000);
    console.log(`[timing] "Przejdź do podglądu" to the preview: ${Date.now() - started} ms`);
    assert.match(await k.execute('return document.getElementById("pdf-preview-iframe").src'), /^blob:/);
    assert.ok(fs.existsSync(path.join(k.drive, 'praca', PDF)), 'the first PDF is stored before the preview');
    await click(k, 'pdf-close-btn');
    assert.equal(await k.waitForExit(60000), 0);
  });

  test('the PDF in the work folder and in Downloads: headers, page numbers, the time and the log', async () => {
    const files = [path.join(k.drive, 'praca', PDF), path.join(k.desktop.downloads, PDF)];
    const [work, downloads] = files.map((file) => fs.readFileSync(file));
    assert.ok(work.equals(downloads), 'both copies are the same file');
    assert.equal(work.subarray(0, 5).toString(), '%PDF-');
    const info = await run('pdfinfo', [files[0]]);
    const pages = Number(/Pages:\s+(\d+)/.exec(info.stdout)[1]);

    const text = (await run('pdftotext', ['-layout', files[0], '-'])).stdout;
    const pageTexts = text.split('\f').slice(0, pages);
    const closingStart = pageTexts.findIndex((page) => page.includes('Logi systemu:'));
    assert.ok(closingStart >= 3, `content pages before the closing section: ${closingStart}`);
    const header = new RegExp(`^\\s*${CODE} \\| (.+?)\\s*$`, 'm');
    assert.match(pageTexts[0], /Kazus pierwszy/, 'the examination text itself is on the first page');
    assert.match(pageTexts[1], /Akapit \d+\./);
    const stamp = header.exec(pageTexts[0])?.[1];
    assert.ok(stamp && /\d/.test(stamp), `header on page 1: ${pageTexts[0].slice(0, 200)}`);
    pageTexts.slice(0, closingStart).forEach((page, i) => {
      assert.equal(header.exec(page)?.[1], stamp, `header on page ${i + 1}`);
      assert.match(page, new RegExp(`Strona ${i + 1}\\s*$`), `number on page ${i + 1}`);
    });
    const closing = pageTexts.slice(closingStart).join('\n');
    assert.doesNotMatch(closing, /Strona \d/);
    assert.doesNotMatch(closing, new RegExp(`${CODE} \\|`));
    const order = ['Logi systemu:', 'EGZAMIN TRWAL: ', 'Uruchomiono aplikacje: ', 'Zaladowano kopie: ', 'Zapisz i zakoncz: generowanie PDF - EGZAMIN ZAKO'];
    let at = -1;
    for (const part of order) {
      const found = closing.indexOf(part, at + 1);
      assert.ok(found > at, `"${part}" in the closing section, in order`);
      at = found;
    }
  });

  test('the backups lie in both folders in the page format; the user log holds the finishing', async () => {
    const folders = [path.join(k.drive, 'backup'), path.join(k.desktop.downloads, 'kestrio_backup')];
    const names = fs.readdirSync(folders[0]).filter((n) => n.endsWith('.json'));
    assert.ok(names.includes(backupName), `${backupName} in ${names}`);
    assert.ok(names.length >= 2, `the manual copy and the last copy made when finishing: ${names}`);
    for (const name of names) {
      assert.match(name, new RegExp(`^${CODE}_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.json$`));
      const texts = folders.map((folder) => fs.readFileSync(path.join(folder, name), 'utf8'));
      assert.equal(texts[0], texts[1], name);
      const records = JSON.parse(texts[0]);
      assert.equal(records.length, 1);
      assert.deepEqual(Object.keys(records[0]), ['html']);
      assert.equal(texts[0], JSON.stringify(records, null, 2), `${name} is laid out as the page writes it`);
    }
    const user = k.readLog('user');
    for (const line of [
      'Użytkownik zapisał przechodzi do zapisania pliku pdf ',
      'Wyświetlono prace w pliku pdf do podglądu przed zatwierdzeniem',
      'Zapisz i zakoncz: generowanie PDF - EGZAMIN ZAKOŃCZONY',
    ]) assert.ok(user.includes(` | ${line}\n`), `${line} in the user log, which ends:\n${user.split('\n').slice(-8).join('\n')}`);
    const sys = k.readLog('sys');
    const tail = sys.split('\n').slice(-12).join('\n');
    for (const line of [
      `[PDF] ✓ PDF zapisany pomyślnie: ${PDF}`,
      `[PDF] ✓ Finalny PDF zapisany po zatwierdzeniu egzaminu: ${PDF}`,
      '[UI] Zamykam aplikację po zatwierdzeniu PDF (really_close).',
    ]) assert.ok(sys.includes(line), `${line} in the system log, which ends:\n${tail}`);
  });
});
