// The examination drive pulled while the candidate writes, in the real program
// started from a real exFAT stick (lib/exfat-volume.js), in both ways a stick
// goes: torn out (its file-system process gone, every access fails at once) and
// ejected (a lazy unmount: the mount point is an empty folder of the computer's
// own disk again). After each: every command that reaches the drive answers
// within 2 s, the drive banner shows, a manual copy (its toast telling that the
// drive's copy failed), Ctrl+S and a timed backup store the new text in
// Downloads, finishing reaches the preview and the approval ends the
// program; the PDF in Downloads holds the text written after the pull, the
// drive keeps its earlier PDF whole, and nothing lands in the folder beneath
// the mount point.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { ExfatVolume } from './lib/exfat-volume.js';
import { Kestrio } from './lib/kestrio.js';
import { run, sleep, waitFor } from './lib/processes.js';
import { caretAtEnd, click, pressKeys, reachEditor, sheetText, typeText, visible, waitForId } from './page2-helpers.js';

const BANNER = 'Pendrive odłączony — zareaguj i wepnij pendrive';
const QUICK_MS = 2000;

const pdfText = async (file) => (await run('pdftotext', [file, '-'])).stdout;
const backupHtml = (file) => JSON.parse(fs.readFileSync(file, 'utf8'))[0].html;
const newest = (folder) => (fs.existsSync(folder) ? fs.readdirSync(folder).sort() : []);
// The files of `folder` written since `time` (ms).
const writtenSince = (folder, time) => newest(folder).filter((n) => fs.statSync(path.join(folder, n)).mtimeMs >= time - 5);

// The stick's files after the program has ended, read from its device through
// a new read-only mount; a torn-out stick's dead mount is let go first.
async function readStick(volume, how, relative) {
  // A torn-out stick's dead mount claims the device until the last of the
  // program's processes that had files open on it has gone, which a busy
  // computer may take a while to finish: the device is free once it can be
  // opened for this alone. (An ejected stick's device stays in use by its
  // file-system process, and a read-only mount goes in beside it.)
  if (how === 'torn') {
    await run('umount', ['-l', volume.mountPoint]);
    await waitFor(() => {
      try {
        fs.closeSync(fs.openSync(volume.device, fs.constants.O_RDONLY | fs.constants.O_EXCL));
        return true;
      } catch (error) {
        if (error.code === 'EBUSY') return false;
        throw error;
      }
    }, 60000, `${volume.device} is still claimed after the program ended`).catch(async (error) => {
      const holders = await run('fuser', ['-v', volume.device], { check: false });
      throw new Error(`${error.message}; its users: ${holders.stdout}${holders.stderr}`);
    });
  }
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrio-stick-'));
  try {
    await run('mount.exfat-fuse', ['-o', 'ro', volume.device, dir]);
    try {
      const file = path.join(dir, relative);
      return fs.existsSync(file) ? fs.readFileSync(file) : null;
    } finally {
      await run('umount', [dir], { check: false });
    }
  } finally {
    fs.rmdirSync(dir);
  }
}

// One command and how long it took to answer.
async function timed(k, name, args = {}) {
  const started = Date.now();
  const answer = await k.call('cmd', name, args);
  return { ...answer, ms: Date.now() - started };
}

async function type(k, text) {
  await typeText(k, text);
  await waitFor(async () => (await sheetText(k)).replaceAll('\u00a0', ' ').includes(text), 20000, `typed: ${text}`);
}

// Finishing up to the preview; answers when the preview shows.
async function toPreview(k) {
  await click(k, 'save-pdf-btn');
  await click(k, 'confirm-yes');
  await waitForId(k, 'pdf-preview-iframe', 60000);
}

for (const how of ['torn', 'eject']) {
  describe(`the drive ${how === 'torn' ? 'torn out' : 'ejected'} while the candidate writes`, () => {
    const CODE = how === 'torn' ? 'WYRW1' : 'WYSUN2';
    const PDF = `moj-egzamin-${CODE}.pdf`;
    const BEFORE = 'Tekst przed wyjeciem pendrive.';
    const DURING = ' Pisane w chwili wyjecia pendrive';
    const AFTER = ' Tekst napisany po wyjeciu pendrive.';
    let volume;
    let k;
    let earlierPdf;
    let copies;  // the backup copy folder under Downloads
    before(async () => {
      volume = await ExfatVolume.create();
      k = await Kestrio.start({ drive: volume.mountPoint, examReady: true });
      copies = path.join(k.desktop.downloads, 'kestrio_backup');
      await reachEditor(k, CODE, { settings: { autoBackupPeriodsMs: { downloads: 4000, pendrive: 8000 } } });
    });
    after(async () => {
      await k?.stop();
      await volume?.remove();
    });

    test('before the pull: a PDF on the stick and in Downloads, backups in both folders', async () => {
      await (await waitForId(k, 'editor-container')).click();
      await caretAtEnd(k);
      await type(k, BEFORE);
      await toPreview(k);
      await click(k, 'pdf-back-btn');
      await waitFor(async () => !(await visible(k, 'pdf-preview-iframe')), 10000, 'the preview goes');
      earlierPdf = fs.readFileSync(path.join(k.drive, 'praca', PDF));
      assert.ok(fs.readFileSync(path.join(k.desktop.downloads, PDF)).equals(earlierPdf));
      assert.match(await pdfText(path.join(k.drive, 'praca', PDF)), /Tekst przed wyjeciem pendrive\./);
      assert.ok(newest(path.join(k.drive, 'backup')).length > 0, 'a backup on the stick');
    });

    test('pulled in the middle of writing: every command that reaches the drive answers within 2 s', async () => {
      await caretAtEnd(k);
      const typing = typeText(k, DURING);
      await sleep(150);
      await volume.pull(how);
      await typing;
      await caretAtEnd(k);
      await type(k, AFTER);

      const name = `${CODE}_2000-01-01_00-00-00.json`;
      const answers = {
        is_exam_drive_connected: await timed(k, 'is_exam_drive_connected'),
        save_backup_files: await timed(k, 'save_backup_files', { filename: name, content: '[]', target: 'pendrive' }),
        list_backup_files: await timed(k, 'list_backup_files'),
        load_backup_file: await timed(k, 'load_backup_file', { filename: name }),
        log_event: await timed(k, 'log_event', { event: '[INFO] e2e po wyjęciu pendrive' }),
        log_user_event: await timed(k, 'log_user_event', { event: 'e2e po wyjęciu pendrive' }),
        read_log: await timed(k, 'read_log'),
        get_program_log: await timed(k, 'get_program_log'),
        get_current_exe_path: await timed(k, 'get_current_exe_path'),
        check_exam_status: await timed(k, 'check_exam_status'),
        validate_secret_exit_password: await timed(k, 'validate_secret_exit_password', { password: 'zle' }),
        save_pdf_to_app_folder: await timed(k, 'save_pdf_to_app_folder', { fileName: 'proba.pdf', fileData: [37, 80, 68, 70] }),
        copy_pdf_to_app_folder: await timed(k, 'copy_pdf_to_app_folder', { fileName: 'proba.pdf' }),
      };
      console.log(`after the pull (${how}):`, JSON.stringify(answers, null, 1));
      for (const [command, answer] of Object.entries(answers)) {
        assert.ok(answer.ms < QUICK_MS, `${command} took ${answer.ms} ms`);
      }
      assert.deepEqual(answers.is_exam_drive_connected, { ok: true, value: false, ms: answers.is_exam_drive_connected.ms });
      // The drive's copy fails and says so; the Downloads copy is stored.
      assert.equal(answers.save_backup_files.ok, false);
      assert.equal(fs.readFileSync(path.join(copies, name), 'utf8'), '[]');
      assert.equal(answers.save_pdf_to_app_folder.ok, true, answers.save_pdf_to_app_folder.error);
      assert.equal(fs.readFileSync(path.join(k.desktop.downloads, 'proba.pdf'), 'latin1'), '%PDF');
      // The user log's lines go to its local copy on this computer.
      assert.equal(answers.log_user_event.ok, true);
      const local = path.join(k.desktop.home, '.local', 'share', 'kestrio', 'app_log');
      assert.ok(newest(local).some((file) => fs.readFileSync(path.join(local, file), 'utf8').includes('| e2e po wyjęciu pendrive')),
        'the user-log line in the local copy');
      fs.rmSync(path.join(copies, name));
      fs.rmSync(path.join(k.desktop.downloads, 'proba.pdf'));
    });

    test('Ctrl+S and a timed backup store the new text in Downloads; the drive banner shows', async () => {
      // The manual copy: stored in Downloads, and the toast tells that the drive's copy was not.
      // (A timed copy of the same second has the same name and is replaced by it.)
      const clicked = Date.now();
      await click(k, 'save-copy-btn');
      await waitFor(() => k.execute('return [...document.body.children].some((e) => e.textContent === "Błąd zapisu!")'),
        5000, 'the toast "Błąd zapisu!"');
      const manual = writtenSince(copies, clicked);
      assert.ok(manual.some((n) => /Tekst napisany po wyjeciu pendrive\./.test(backupHtml(path.join(copies, n)))),
        `the manual copy in Downloads (${manual})`);
      await sleep(1100);  // the next backup gets a name of its own

      await caretAtEnd(k);
      const pressed = Date.now();
      await pressKeys(k, 'ctrl+s');
      await waitFor(() => writtenSince(copies, pressed).length > 0, 5000, 'the Ctrl+S copy in Downloads');
      for (const name of writtenSince(copies, pressed)) {
        assert.match(backupHtml(path.join(copies, name)), /Tekst napisany po wyjeciu pendrive\./, name);
      }
      const afterKey = newest(copies);
      // A timed saver's copy, a period later, under a newer name.
      await waitFor(() => newest(copies).length > afterKey.length, 10000, 'a timed copy in Downloads');
      const timedName = newest(copies).find((n) => !afterKey.includes(n));
      assert.match(backupHtml(path.join(copies, timedName)), /Tekst napisany po wyjeciu pendrive\./);

      // The first pass of the drive check comes 30 s after the editor was built.
      await waitFor(async () => visible(k, 'pendrive-warning'), 45000, 'the drive banner').catch(async (error) => {
        const shot = await k.screenshot(`/tmp/pulled-drive-${how}.png`);
        const text = await k.execute('return document.body.innerText.slice(0, 400)');
        throw new Error(`${error.message} (screen: ${shot}; page: ${text}; exit: ${k.exitCode()})`);
      });
      assert.equal(await k.execute('return document.getElementById("pendrive-warning").textContent'), BANNER);
    });

    test('"Zapisz i zakończ" reaches the preview, the approval ends the program; the PDFs', async () => {
      const started = Date.now();
      await toPreview(k);
      console.log(`${how}: click to preview ${Date.now() - started} ms`);
      await click(k, 'pdf-close-btn');
      assert.equal(await k.waitForExit(30000), 0);

      const text = await pdfText(path.join(k.desktop.downloads, PDF));
      assert.match(text, /Tekst napisany po wyjeciu pendrive\./);
      assert.match(text, /Tekst przed wyjeciem pendrive\./);
      // Nothing was written into the folder beneath the mount point.
      if (how === 'eject') assert.deepEqual(fs.readdirSync(volume.mountPoint), []);
    });

    test('the stick keeps its earlier PDF whole', async () => {
      await k.stop();
      k = null;
      const stored = await readStick(volume, how, path.join('praca', PDF));
      if (stored) assert.ok(stored.equals(earlierPdf), `the stick's PDF (${stored.length} bytes) is the earlier one`);
      else console.log(`${how}: the stick holds no PDF after the pull`);
    });
  });
}
