// The examination drive as a committee prepares it: a real exFAT stick that
// the desktop mounted for the candidate's user (exfat-fuse, owned by the user),
// the program and its helper copied onto it by that user, and kestrio started
// from it by the user through the real pkexec and polkitd. The drive is known
// by the volume's own serial, as blkid reads it, although udev keeps no record
// of the stick here (lsblk answers nothing for it).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { KestrioAsUser } from './lib/kestrio-as-user.js';
import { run, waitFor } from './lib/processes.js';
import { click, reachEditor, setSheet, waitForId } from './page2-helpers.js';

const CODE = 'EXF42';
const ADMIN = 'adm1n-exfat-e2e';

describe('started by the desktop user from an exFAT stick', () => {
  let k;
  before(async () => { k = await KestrioAsUser.start({ exfat: { label: 'EGZAMIN' }, config: { admin_password: ADMIN, blokapp: 1 } }); });
  after(async () => { await k?.stop(); });

  test('the stick: mounted by exfat-fuse for the user, run bits kept, no udev record', async () => {
    const mount = fs.readFileSync(`/proc/${k.volume.daemonPid}/mountinfo`, 'utf8').split('\n')
      .find((line) => line.split(' ')[4] === k.volume.mountPoint);
    assert.match(mount ?? '', / - fuseblk \/dev\/loop\d+ /);
    assert.match(k.volume.serial, /^[0-9A-F]{4}-[0-9A-F]{4}$/);
    const { stdout } = await run('lsblk', ['-dno', 'UUID', k.volume.device]);
    assert.equal(stdout.trim(), '', 'lsblk knows no file-system UUID of the stick');
    for (const name of ['kestrio', 'kestrio-keyring', 'kestrio.config.json']) {
      const { stdout: st } = await k.user.run('stat', ['-c', '%u %A', path.join(k.volume.mountPoint, name)]);
      assert.match(st.trim(), new RegExp(`^${k.user.uid} -rwx`), `${name} is the user's (and, on exFAT, can be run)`);
    }
  });

  test("the started program identifies the drive by the volume's serial and binds the lock to it", async () => {
    const start = await k.launch();
    assert.equal(start.exitCode, 0, k.output());
    assert.ok(start.elevatedPid > 0, 'the elevated copy showed its window');
    assert.match(k.output(), new RegExp(`\\[CONFIG\\] Użyty plik konfiguracyjny: ${k.volume.mountPoint}/kestrio.config.json\n`));
    await reachEditor(k, CODE);
    const record = JSON.parse(await k.user.secret({ service: 'kestrio', username: 'exam_status' }) ?? 'null');
    assert.equal(record?.drive_serial, k.volume.serial, `the lock's serial: ${JSON.stringify(record)}`);
    assert.match(k.readLog('sys'), new RegExp(` \\| \\[INFO\\] Pobrano numer seryjny przez superblok: ${k.volume.serial}\n`));
    assert.doesNotMatch(k.readLog('sys'), /używam UNKNOWN/);
  });

  test('the logs, a backup and the PDF are written on the stick', async () => {
    await setSheet(k, '<div>Odpowiedź zapisana na pendrive exFAT</div>', [[0, 0], 1]);
    await click(k, 'save-copy-btn');
    await waitFor(async () => (await k.execute('return document.querySelector(".kes-copy-notice")?.textContent || ""'))
      .startsWith('Zapisano kopię: '), 10000, 'the manual-copy notice');
    const backups = fs.readdirSync(path.join(k.drive, 'backup')).filter((n) => n.startsWith(`${CODE}_`));
    assert.equal(backups.length, 1, `one backup on the stick: ${backups}`);
    assert.match(fs.readFileSync(path.join(k.drive, 'backup', backups[0]), 'utf8'), /Odpowiedź zapisana na pendrive exFAT/);

    await click(k, 'save-pdf-btn');
    await click(k, 'confirm-yes');
    await waitForId(k, 'pdf-preview-iframe', 60000);
    const pdf = path.join('praca', `moj-egzamin-${CODE}.pdf`);
    const { stdout } = await run('pdftotext', [path.join(k.drive, pdf), '-']);
    assert.match(stdout, /Odpowiedź zapisana na pendrive exFAT/);

    // The user log, with the preview's line, and the system log: on the stick's own file system, as are the rest.
    assert.match(k.readLog('user'), / \| Wyświetlono prace w pliku pdf do podglądu przed zatwierdzeniem\n/);
    const written = [pdf, path.join('backup', backups[0]), ...Object.keys(k.readLogs()).map((name) => path.join('app_log', name))];
    assert.equal(written.length, 4, `the files: ${written}`);
    const { stdout: df } = await k.user.run('stat', ['-f', '-c', '%T', ...written.map((file) => path.join(k.volume.mountPoint, file))]);
    assert.deepEqual(df.trim().split('\n'), written.map(() => 'fuseblk'));
  });
});
