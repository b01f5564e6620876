// The examination drive pulled before the candidate confirms the code, in the
// real program started from a real exFAT stick (lib/exfat-volume.js), torn out
// and, in another run, ejected. The terminal's current folder holds a
// configuration file of the candidate's with other passwords. After the pull:
// every command of the examination lock answers as it did before the pull,
// the code confirmed then writes the lock with the stick's serial, the PDF
// tells the examination's duration, and the committee's passwords from the
// stick hold (the administrator's unlock, the secret exit) while the
// candidate's do not.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { ExfatVolume } from './lib/exfat-volume.js';
import { Kestrio } from './lib/kestrio.js';
import { run, sleep, waitFor } from './lib/processes.js';
import { caretAtEnd, click, leftClickAt, pressKeys, reachEditor, sheetText, typeText, visible, waitForId } from './page2-helpers.js';

const COMMITTEE = { admin_password: 'Komisja-Sala-12', secret_exit_password: 'Wyjscie-Sala-12', blokapp: 1 };
const CANDIDATE = { admin_password: 'moje-admin', secret_exit_password: 'moje-wyjscie', blokapp: 0 };
const DURATION = /^EGZAMIN TRWAL: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d do \d{4}-\d\d-\d\d \d\d:\d\d:\d\d \(00h \d\dm \d\ds\)$/;

// Every command of the examination lock in an order that passes through each
// of its states, with what each answers on a fresh keyring; the two password
// commands read the configuration.
const ROUND = [
  ['mark_exam_as_started', {}, { ok: true, value: null }],
  ['check_exam_status', {}, { ok: true, value: true }],
  ['get_exam_start_time', {}, { ok: true, value: DURATION }],
  ['enable_restart_override', {}, { ok: true, value: null }],
  ['check_restart_override_enabled', {}, { ok: true, value: true }],
  ['clear_restart_override', {}, { ok: true, value: null }],
  ['check_restart_override_enabled', {}, { ok: true, value: false }],
  ['reset_exam_config', { adminPass: CANDIDATE.admin_password }, { ok: false, error: 'Niepoprawne haslo administratora' }],
  ['check_exam_status', {}, { ok: true, value: true }],
  ['reset_exam_config', { adminPass: COMMITTEE.admin_password }, { ok: true, value: null }],
  ['check_exam_status', {}, { ok: true, value: false }],
  ['mark_exam_as_started', {}, { ok: true, value: null }],
  ['clear_exam_lock', {}, { ok: true, value: null }],
  ['check_exam_status', {}, { ok: true, value: false }],
  ['clear_exam_lock', {}, { ok: true, value: null }],
  ['validate_secret_exit_password', { password: COMMITTEE.secret_exit_password }, { ok: true, value: true }],
  ['validate_secret_exit_password', { password: CANDIDATE.secret_exit_password }, { ok: true, value: false }],
  ['get_app_runtime_flags', {}, { ok: true, value: { blokapp: 1 } }],
];

// The answers of one round, the duration report replaced by whether it has its form.
async function round(k) {
  const answers = [];
  for (const [name, args] of ROUND) {
    const answer = await k.call('cmd', name, args);
    if (name === 'get_exam_start_time' && answer.ok) answer.value = DURATION.test(answer.value) ? DURATION : answer.value;
    answers.push({ name, ...answer });
  }
  return answers;
}
const expected = ROUND.map(([name, , answer]) => ({ name, ...answer }));

// The page takes the combination again 1.2 s after it last opened the prompt.
const TRIGGER_PAUSE_MS = 1200;
const prompts = (k) => k.execute('return document.querySelectorAll("#secret-exit-overlay").length');

// The secret exit prompt opened beside the sheet and `password` typed into it.
async function secretExit(k, password) {
  await leftClickAt(k, 1200, 500);
  await pressKeys(k, 'ctrl+shift+q');
  await waitFor(async () => (await prompts(k)) === 1, 5000, 'the secret exit prompt');
  await typeText(k, password);
  await pressKeys(k, 'Return');
}
// The user log's local copy on this computer, where its lines go once the drive is gone.
function localUserLog(k) {
  const folder = path.join(k.desktop.home, '.local', 'share', 'kestrio', 'app_log');
  if (!fs.existsSync(folder)) return '';
  return fs.readdirSync(folder).map((name) => fs.readFileSync(path.join(folder, name), 'utf8')).join('');
}

for (const how of ['torn', 'eject']) {
  describe(`the drive ${how === 'torn' ? 'torn out' : 'ejected'} before the code is confirmed`, () => {
    const CODE = how === 'torn' ? 'KLUCZ1' : 'KLUCZ2';
    const PDF = `moj-egzamin-${CODE}.pdf`;
    let volume;
    let k;
    let terminal;  // the terminal's current folder, with the candidate's file
    let earlier;  // the round's answers before the pull
    before(async () => {
      volume = await ExfatVolume.create();
      terminal = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrio-terminal-'));
      fs.writeFileSync(path.join(terminal, 'kestrio.config.json'), JSON.stringify(CANDIDATE));
      k = await Kestrio.start({ drive: volume.mountPoint, examReady: true, config: COMMITTEE, cwd: terminal });
      await waitForId(k, 'continue-btn', 60000);
    });
    after(async () => {
      await k?.stop();
      await volume?.remove();
      if (terminal) fs.rmSync(terminal, { recursive: true, force: true });
    });

    test("before the pull: the stick's file is used and the lock commands answer", async () => {
      assert.match(k.output(), new RegExp(`\\[CONFIG\\] Użyty plik konfiguracyjny: ${volume.mountPoint}/kestrio.config.json\n`));
      earlier = await round(k);
      assert.deepEqual(earlier, expected);
    });

    test('after the pull every lock command answers as before; the committee\'s passwords hold', async () => {
      await volume.pull(how);
      const printed = k.output().length;
      const answers = await round(k);
      assert.deepEqual(answers, earlier);
      // Never the candidate's file, in any use.
      assert.doesNotMatch(k.output().slice(printed), new RegExp(`Użyty plik konfiguracyjny: ${terminal}`));
    });

    test('a code confirmed after the pull writes the lock with the stick\'s serial', async () => {
      const confirmed = Math.floor(Date.now() / 1000);
      await reachEditor(k, CODE, { checksPass: true });
      const record = JSON.parse(await k.secret({ service: 'kestrio', username: 'exam_status' }) ?? 'null');
      assert.equal(record?.drive_serial, volume.serial, `the lock: ${JSON.stringify(record)}`);
      assert.ok(record.timestamp >= confirmed - 1 && record.timestamp <= Math.floor(Date.now() / 1000) + 1, `its time: ${record.timestamp}`);
      assert.match(await k.secret({ service: 'kestrio', username: 'exam_start_time' }) ?? '', /^\d+$/);
    });

    test('the PDF finished after the pull tells the examination\'s duration', async () => {
      await (await waitForId(k, 'editor-container')).click();
      await caretAtEnd(k);
      await typeText(k, 'Praca po wyjeciu pendrive.');
      await waitFor(async () => (await sheetText(k)).includes('Praca po wyjeciu pendrive.'), 20000, 'the typed text');
      await click(k, 'save-pdf-btn');
      await click(k, 'confirm-yes');
      await waitForId(k, 'pdf-preview-iframe', 60000);
      const file = path.join(k.desktop.downloads, PDF);
      await waitFor(() => fs.existsSync(file), 10000, 'the PDF in Downloads');
      const { stdout } = await run('pdftotext', [file, '-']);
      assert.match(stdout, /EGZAMIN TRWAL: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d do \d{4}-\d\d-\d\d \d\d:\d\d:\d\d \(00h \d\dm \d\ds\)/);
      assert.doesNotMatch(stdout, /nie udało się pobrać informacji o czasach/);
      assert.match(stdout, /Praca po wyjeciu pendrive\./);
      await click(k, 'pdf-back-btn');
      await waitFor(async () => !(await visible(k, 'pdf-preview-iframe')), 10000, 'the preview goes');
    });

    test("the secret exit: the candidate's password is refused, the committee's ends the program", async () => {
      await secretExit(k, CANDIDATE.secret_exit_password);
      const refusal = '| Tajne wyjście do panelu admina: niepoprawne hasło\n';
      await waitFor(() => k.exitCode() !== null || localUserLog(k).includes(refusal), 15000, 'the refusal in the user log');
      assert.equal(k.exitCode(), null, "the candidate's password ended the program");
      assert.equal(await prompts(k), 0);
      // The combination opens the prompt again only after the page's pause.
      await sleep(TRIGGER_PAUSE_MS + 100);
      await secretExit(k, COMMITTEE.secret_exit_password);
      assert.equal(await k.waitForExit(15000), 0);
    });
  });
}
