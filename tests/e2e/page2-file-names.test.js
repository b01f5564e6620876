// Identity codes in the names of the work files, in the real program: for
// every kind of code the identity screen accepts, the backups are written as
// plain files of both backup folders, listed, restored and cleared by the
// administrator, and the PDF is "moj-egzamin-" + the code's safe form + ".pdf"
// in both folders; the code itself stays as typed in the log, the PDF's page
// header and the page's storage.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Kestrio } from './lib/kestrio.js';
import { run, waitFor } from './lib/processes.js';
import { click, reachEditor, setSheet, sheetHtml, visible, waitForId } from './page2-helpers.js';

const PASSWORD = 'komisja-2025';
const STAMP = '_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.json';
const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// [code as the identity screen stores it, its form in file names]
const CODES = [
  ['A:12', 'A-12'],
  ['KR/12/2025', 'KR-12-2025'],
  ['a\\b', 'a-b'],
  ['..', '--'],
  ['x', 'x'], // typed as "  x  ": the identity screen keeps the trimmed code
  ['<b>x</b>', '-b-x--b-'],
  ['Łódź-7', 'Łódź-7'],
  ['K'.repeat(200), /K{91}~[0-9a-f]{8}/],
].map(([code, form]) => ({ code, form: typeof form === 'string' ? escape(form) : form.source }));

const listNames = (k) => k.execute('return [...document.getElementById("saved-copies-select").options].map((o) => o.value)');
const entries = (folder) => (fs.existsSync(folder) ? fs.readdirSync(folder, { withFileTypes: true }) : []);
const subfolders = (folder) => entries(folder).filter((e) => e.isDirectory()).map((e) => e.name);
const notice = (k) => k.execute('return document.querySelector(".kes-copy-notice")?.textContent || ""');

describe('identity codes in file names', () => {
  let k;
  let backups;
  let copies;
  before(async () => {
    k = await Kestrio.start({ drive: 'media', config: { admin_password: PASSWORD } });
    backups = path.join(k.drive, 'backup');
    copies = path.join(k.desktop.downloads, 'kestrio_backup');
    await reachEditor(k, 'KR/12/2025');
  });
  after(async () => { await k?.stop(); });

  test('the confirmed code stays as typed in the log, the storage and the PDF header; the PDF takes its safe form', async () => {
    assert.equal(await k.execute('return localStorage.getItem("examUserId")'), 'KR/12/2025');
    assert.match(k.readLog('sys'), / \| Kod z koperty: KR\/12\/2025\n/);
    await setSheet(k, '<div>praca</div>', [[0, 0], 0]);
    await click(k, 'save-pdf-btn');
    await click(k, 'confirm-yes');
    await waitForId(k, 'pdf-preview-iframe', 60000);
    const pdf = path.join(k.drive, 'praca', 'moj-egzamin-KR-12-2025.pdf');
    assert.ok(fs.readFileSync(pdf).equals(fs.readFileSync(path.join(k.desktop.downloads, 'moj-egzamin-KR-12-2025.pdf'))));
    const { stdout } = await run('pdftotext', [pdf, '-']);
    assert.match(stdout, /^KR\/12\/2025 \| .+/m);
    await click(k, 'pdf-back-btn');
    await waitFor(async () => !(await visible(k, 'pdf-preview-iframe')), 10000, 'preview closed');
  });

  test('every code: a backup in both folders, listed, restored, and the PDF in both folders', async () => {
    for (const [i, { code, form }] of CODES.entries()) {
      const label = JSON.stringify(code.length > 20 ? `${code.slice(0, 8)}… (${code.length})` : code);
      await k.execute('localStorage.setItem("examUserId", arguments[0])', code);
      await k.execute('document.querySelectorAll(".kes-copy-notice").forEach((n) => n.remove())');
      await setSheet(k, `<div>kopia ${i}</div>`, [[0, 0], 0]);
      await click(k, 'save-copy-btn');
      await waitFor(async () => (await notice(k)).startsWith('Zapisano kopię: '), 10000, `${label}: the copy was not stored`);
      const name = (await notice(k)).slice('Zapisano kopię: '.length);
      assert.match(name, new RegExp(`^${form}${STAMP}$`), label);
      const expected = `[\n  {\n    "html": "<div>kopia ${i}</div>"\n  }\n]`;
      for (const folder of [backups, copies]) assert.equal(fs.readFileSync(path.join(folder, name), 'utf8'), expected, `${label} in ${folder}`);
      await waitFor(async () => (await listNames(k)).includes(name), 5000, `${label}: not listed`);

      await setSheet(k, '<div>inna treść</div>', [[0, 0], 0]);
      await k.execute(`const select = document.getElementById('saved-copies-select');
        select.value = arguments[0];
        select.dispatchEvent(new Event('change', { bubbles: true }));`, name);
      await click(k, 'yes');
      await waitFor(async () => (await sheetHtml(k)) === `<div>kopia ${i}</div>`, 10000, `${label}: not restored`);

      await click(k, 'save-pdf-btn');
      await click(k, 'confirm-yes');
      await waitForId(k, 'pdf-preview-iframe', 60000);
      const shown = (await k.execute('return document.getElementById("pdf-preview-overlay").innerText')).match(/📄 (.+)/)[1];
      assert.match(shown, new RegExp(`^moj-egzamin-${form}\\.pdf$`), label);
      for (const folder of [path.join(k.drive, 'praca'), k.desktop.downloads]) {
        assert.ok(fs.statSync(path.join(folder, shown)).isFile(), `${label}: ${shown} in ${folder}`);
      }
      await click(k, 'pdf-back-btn');
      await waitFor(async () => !(await visible(k, 'pdf-preview-iframe')), 10000, `${label}: preview closed`);
    }
    for (const folder of [backups, copies, path.join(k.drive, 'praca')]) assert.deepEqual(subfolders(folder), [], folder);
    assert.deepEqual(subfolders(k.desktop.downloads), ['kestrio_backup']);
  });

  test('the administrator clears every one of them', async () => {
    assert.ok(entries(backups).length >= CODES.length);
    await k.launch();
    await click(k, 'admin-shortcut');
    const pass = await waitForId(k, 'admin-pass');
    await pass.sendKeys(PASSWORD);
    await click(k, 'admin-unlock-btn');
    await click(k, 'admin-clear-backups-btn');
    await click(k, 'page-dialog-yes');
    await waitFor(() => k.readLog('sys').includes(' | [admin] Usunięto wszystkie kopie bezpieczeństwa\n'), 10000, 'not cleared');
    assert.deepEqual(entries(backups).map((e) => e.name), []);
  });
});
