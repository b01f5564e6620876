// Work storage and logs in the real program: the examination PDF into Downloads
// and the work folder, backups, the logs on the drive, the asynchronous save.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Kestrio } from './lib/kestrio.js';
import { PDF_SIZE, pdfBytes, savePdfFromPage } from './storage-pdf.js';

const listFiles = (root) => {
  const out = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else out.push(path.relative(root, full));
    }
  };
  if (fs.existsSync(root)) walk(root);
  return out.sort();
};

describe('storage', () => {
  let k;
  before(async () => { k = await Kestrio.start(); });
  after(async () => { await k?.stop(); });

  test('a 10 MB PDF from the page lands byte for byte in Downloads and in the work folder', async () => {
    const name = 'Egzamin_A1-2025.pdf';
    const answer = await savePdfFromPage(k, name, PDF_SIZE, 20250601);
    assert.deepEqual({ ok: answer.ok, value: answer.value ?? null, error: answer.error }, { ok: true, value: null, error: undefined });
    const expected = pdfBytes(PDF_SIZE, 20250601);
    for (const file of [path.join(k.desktop.downloads, name), path.join(k.drive, 'praca', name)]) {
      const stored = fs.readFileSync(file);
      assert.equal(stored.length, PDF_SIZE, file);
      assert.ok(stored.equals(expected), `${file} differs from the bytes sent`);
    }
    // The second save of the finishing flow replaces both copies.
    const again = await savePdfFromPage(k, name, 4096, 7);
    assert.equal(again.ok, true, again.error);
    assert.ok(fs.readFileSync(path.join(k.drive, 'praca', name)).equals(pdfBytes(4096, 7)));
    assert.ok(fs.readFileSync(path.join(k.desktop.downloads, name)).equals(pdfBytes(4096, 7)));
  });

  test('names that leave their folder are refused and leave nothing behind', async () => {
    const before = [listFiles(k.desktop.dir), listFiles(k.drive)];
    for (const fileName of ['../../poza.pdf', '/tmp/poza.pdf', '..\\poza.pdf', 'C:\\poza.pdf', '..', 'a\u0000/../../poza.pdf']) {
      // The whole name comes back, also after a NUL.
      const refused = { message: `Niedozwolona nazwa pliku (poza folderem docelowym): ${fileName}` };
      await assert.rejects(k.invoke('save_pdf_to_app_folder', { fileName, fileData: [37, 80, 68, 70] }),
        refused, JSON.stringify(fileName));
      await assert.rejects(k.invoke('save_backup_files', { filename: fileName, content: '{}' }),
        refused, JSON.stringify(fileName));
    }
    assert.deepEqual([listFiles(k.desktop.dir), listFiles(k.drive)], before);
    assert.equal(fs.existsSync('/tmp/poza.pdf'), false);
  });

  test('backups: both copies stored, listed newest first, loaded, cleared from the drive only', async () => {
    const content = JSON.stringify({ html: '<p>Zażółć gęślą jaźń – „cytat”</p>' });
    for (const [filename, target] of [['A1_2025-06-01_10-00-00.json', 'pendrive'], ['A1_2025-06-01_10-03-00.json', 'downloads']]) {
      assert.equal(await k.invoke('save_backup_files', { filename, content, target }), null);
      assert.equal(fs.readFileSync(path.join(k.drive, 'backup', filename), 'utf8'), content);
      assert.equal(fs.readFileSync(path.join(k.desktop.downloads, 'kestrio_backup', filename), 'utf8'), content);
    }
    assert.deepEqual(await k.invoke('list_backup_files'), ['A1_2025-06-01_10-03-00.json', 'A1_2025-06-01_10-00-00.json']);
    assert.equal(await k.invoke('load_backup_file', { filename: 'A1_2025-06-01_10-00-00.json' }), content);
    assert.equal(await k.invoke('clear_backup_files'), null);
    assert.deepEqual(await k.invoke('list_backup_files'), []);
    assert.equal(listFiles(path.join(k.desktop.downloads, 'kestrio_backup')).length, 2);
    assert.match(k.output(), /\[backup\] load_backup_file: szukam pliku .*A1_2025-06-01_10-00-00\.json/);
  });

  test('the logs on the drive: user events, the system log, emptying', async () => {
    assert.equal(await k.invoke('log_user_event', { event: 'Zdający rozpoczął egzamin' }), null);
    assert.equal(await k.invoke('log_event', { event: '[INFO] e2e storage' }), null);
    const stamp = /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \| /;
    const userLine = (await k.invoke('get_program_log')).split('\n').find((l) => l.endsWith('| Zdający rozpoczął egzamin'));
    assert.match(userLine ?? '', stamp);
    assert.ok(k.readLog('user').includes(userLine));
    assert.ok((await k.invoke('read_log')).split('\n').some((l) => stamp.test(l) && l.endsWith('| [INFO] e2e storage')));

    assert.equal(await k.invoke('clear_log_file'), null);
    assert.equal(await k.invoke('read_log'), '');
    assert.equal(await k.invoke('get_program_log'), '');
    assert.equal(k.readLog('user'), '');
  });

  test('a PDF target that names a folder is refused with the reason, and nothing is written', async () => {
    const out = path.join(k.drive, 'cel');
    fs.mkdirSync(path.join(out, 'folder'), { recursive: true });
    fs.writeFileSync(path.join(out, 'folder', 'x'), '');
    const before = listFiles(k.drive);
    for (const target of [path.join(out, 'folder'), `${path.join(out, 'folder')}/`, `${path.join(out, 'nowy')}/`]) {
      for (const command of ['save_pdf_atomic', 'save_pdf_and_close_path']) {
        await assert.rejects(k.invoke(command, { path: target, data: [37, 80, 68, 70] }),
          { message: `create ${target} error: Is a directory (os error 21)` }, `${command} ${target}`);
      }
    }
    assert.deepEqual(listFiles(k.drive), before);
    assert.equal(fs.existsSync(path.join(out, 'nowy')), false);
  });

  test('the Downloads copies go to the folder that the user-dirs file names', async () => {
    const dirs = path.join(k.desktop.home, '.config', 'user-dirs.dirs');
    const saved = fs.readFileSync(dirs, 'utf8');
    fs.writeFileSync(dirs, '# xdg-user-dirs\nXDG_DOWNLOAD_DIR="$HOME/Pobrane"\n');
    try {
      await k.invoke('save_backup_files', { filename: 'P1_2025-06-01_10-00-00.json', content: '{"p":1}' });
      await k.invoke('save_pdf_to_app_folder', { fileName: 'moj-egzamin-P1.pdf', fileData: [37, 80, 68, 70] });
      const pobrane = path.join(k.desktop.home, 'Pobrane');
      assert.equal(fs.readFileSync(path.join(pobrane, 'kestrio_backup', 'P1_2025-06-01_10-00-00.json'), 'utf8'), '{"p":1}');
      assert.equal(fs.readFileSync(path.join(pobrane, 'moj-egzamin-P1.pdf'), 'latin1'), '%PDF');
      assert.equal(fs.existsSync(path.join(k.desktop.downloads, 'moj-egzamin-P1.pdf')), false);
      assert.equal(fs.statSync(pobrane).mode & 0o777, 0o700);
    } finally {
      fs.writeFileSync(dirs, saved);
    }
  });

  test('save_pdf_smart stores into the work folder and the XDG download folder and reports both', async () => {
    const report = await k.invoke('save_pdf_smart', { fileName: 'Egzamin: A/B.pdf', data: [37, 80, 68, 70, 10] });
    const main = path.join(k.drive, 'praca', 'Egzamin- A-B.pdf');
    const copy = path.join(k.desktop.downloads, 'Egzamin- A-B.pdf');
    assert.equal(report, `Główny zapis: ${main}\nKopia: ${copy}`);
    for (const file of [main, copy]) assert.equal(fs.readFileSync(file, 'latin1'), '%PDF\n');

    // A NUL fails both saves; the report keeps every note after it.
    const nul = 'a\u0000b.pdf';
    const failed = (where, file) => `${where} ${file} -> File::create ${file} error: Invalid argument (os error 22)`;
    await assert.rejects(k.invoke('save_pdf_smart', { fileName: nul, data: [37] }), { message: [
      'NIE UDAŁO SIĘ ZAPISAĆ PDF (żaden wariant)',
      failed('BŁĄD zapisu głównego (praca):', path.join(k.drive, 'praca', nul)),
      failed('BŁĄD zapisu kopii (Pobrane):', path.join(k.desktop.downloads, nul)),
    ].join('\n') });
  });
});
