// The examination lock in the real credential store, and the examination
// drive's presence, driven in the real program (test build).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Kestrio } from './lib/kestrio.js';
import { run } from './lib/processes.js';

const ADMIN = 'adm1n-e2e';

describe('examination lock', () => {
  let k;
  before(async () => { k = await Kestrio.start({ config: { admin_password: ADMIN, blokapp: 1 } }); });
  after(async () => { await k?.stop(); });

  test('a started examination locks the next start from the same folder until the administrator resets it', async () => {
    assert.equal(await k.invoke('check_exam_status'), false, 'nothing recorded yet');
    assert.equal(await k.invoke('mark_exam_as_started'), null);

    const record = JSON.parse(await k.secret({ service: 'kestrio', username: 'exam_status' }));
    assert.deepEqual(Object.keys(record), ['drive_serial', 'timestamp']);
    assert.equal(typeof record.drive_serial, 'string');
    assert.ok(Math.abs(record.timestamp - Date.now() / 1000) < 120, `timestamp ${record.timestamp}`);
    const start = await k.secret({ service: 'kestrio', username: 'exam_start_time' });
    assert.match(start, /^\d+$/);

    await k.launch();
    assert.equal(await k.invoke('check_exam_status'), true, 'locked on the new start');
    assert.match(await k.invoke('get_exam_start_time'), /^EGZAMIN TRWAL: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d do .* \(00h 0\dm \d\ds\)$/);

    await assert.rejects(k.invoke('reset_exam_config', { adminPass: `${ADMIN} ` }),
      { message: 'Niepoprawne haslo administratora' });
    assert.equal(await k.invoke('check_exam_status'), true, 'a wrong password removes nothing');
    assert.equal(await k.invoke('reset_exam_config', { adminPass: ADMIN }), null);
    assert.equal(await k.invoke('check_exam_status'), false);
    assert.equal(await k.secret({ service: 'kestrio', username: 'exam_status' }), null);

    const log = k.readLog('sys');
    assert.ok(log.includes(' | [INFO] Zapisano blokadę uruchomienia dla dysku: '), log);
    assert.ok(log.includes(' | [INFO] Interwał czasowy nie minął - BLOKUJĘ'), log);
  });

  test('the restart override holds for two minutes and is cleared on request', async () => {
    assert.equal(await k.invoke('check_restart_override_enabled'), false);
    assert.equal(await k.invoke('enable_restart_override'), null);
    assert.equal(await k.invoke('check_restart_override_enabled'), true);
    assert.equal(await k.invoke('clear_restart_override'), null);
    assert.equal(await k.invoke('check_restart_override_enabled'), false);
  });
});

// Mounting needs root (as the tests run in CI); elsewhere this part is skipped.
function canMount() {
  return process.getuid?.() === 0;
}

describe('examination drive', () => {
  let k;
  let mountPoint = '';
  // A fresh tmpfs at the mount point, holding a copy of the program.
  const mount = async (program) => {
    await run('mount', ['-t', 'tmpfs', '-o', 'size=64m', 'tmpfs', mountPoint]);
    fs.copyFileSync(program, path.join(mountPoint, 'kestrio'));
  };

  before(async () => { k = await Kestrio.start(); });
  after(async () => {
    await k?.stop();
    if (mountPoint) {
      while ((await run('umount', ['-l', mountPoint], { check: false })).code === 0) { /* every layer */ }
      fs.rmSync(mountPoint, { recursive: true, force: true });
    }
  });

  test('the drive is gone when the mount holding the program is, and back when it is mounted again',
    { skip: canMount() ? false : 'mounting a tmpfs needs root' }, async (t) => {
      mountPoint = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrio-e2e-drive-'));
      const original = k.exe;
      try {
        await mount(original);
      } catch (error) {
        t.skip(`cannot mount a tmpfs here: ${error.message}`);
        return;
      }
      k.drive = mountPoint;
      k.exe = path.join(mountPoint, 'kestrio');
      await k.launch();

      assert.equal(await k.invoke('get_current_exe_path'), k.exe);
      assert.equal(await k.invoke('is_exam_drive_connected'), true);
      assert.equal(await k.invoke('mark_exam_as_started'), null, 'a tmpfs has no serial: UNKNOWN');
      assert.equal(JSON.parse(await k.secret({ service: 'kestrio', username: 'exam_status' })).drive_serial, 'UNKNOWN');
      assert.equal(await k.invoke('clear_exam_lock'), null);

      // The running program keeps its file busy: only a lazy unmount takes the drive away.
      await run('umount', ['-l', mountPoint]);
      assert.equal(await k.invoke('is_exam_drive_connected'), false);
      assert.equal(await k.invoke('get_current_exe_path'), k.exe, 'the path stays the one it started from');

      await mount(original);
      assert.equal(await k.invoke('is_exam_drive_connected'), true, 'back under the same folder');
    });
});
