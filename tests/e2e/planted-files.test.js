// What a candidate plants on the drive before the start, in the real program:
// a pipe at the system log, a link from the user log to a file only root may
// read. The program neither waits on the pipe nor reads or writes through the link.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Kestrio } from './lib/kestrio.js';
import { fifo, logName, rootOnlyFile, symlink } from './lib/planted.js';
import { waitFor } from './lib/processes.js';
import { recordBlockedApps, waitForChecksScreen } from './page1-page.js';

const LINK_REFUSED = 'Too many levels of symbolic links (os error 40)';

const checkMarks = (k) => k.execute(`
  return [...document.querySelectorAll('.status-list li')].map((li) => li.firstChild.textContent);`);

describe('a pipe at the system log', () => {
  let k;
  const windows = [];
  before(async () => {
    k = await Kestrio.start({
      files: { [logName('sys')]: fifo() },
      config: { blocked_apps: [{ name: 'Zoom', title_contains: ['zoom'] }] },
    });
  });
  after(async () => {
    for (const w of windows) w.kill();
    await k?.stop();
  });

  test('the program starts, the checks answer and a forbidden program is still reported', async () => {
    await waitForChecksScreen(k);
    const marks = await checkMarks(k);
    assert.equal(marks.length, 6);
    for (const mark of marks) assert.ok(mark === '✔' || mark === '✘', `answered: ${marks}`);

    const start = Date.now();
    await k.invoke('log_event', { event: '[INFO] wpis przy potoku' });
    await assert.rejects(k.invoke('read_log'), { message: 'not a regular file' });
    assert.ok(Date.now() - start < 2000, 'neither call waited on the pipe');

    // The forbidden-program monitor writes to the system log too.
    await recordBlockedApps(k);
    await k.invoke('set_exam_mode', { enabled: true });
    windows.push(spawn('xmessage', ['-title', 'Zoom Meeting', 'Zoom Meeting'], { env: k.desktop.env, stdio: 'ignore' }));
    await waitFor(async () => (await k.execute('return window.__blocked;')).length > 0, 8000, 'the program is reported');
    assert.deepEqual(await k.execute('return window.__blocked;'), ['Zoom']);
    await waitFor(() => k.readLog('user').includes(' | Wykryto uruchomioną niedozwoloną aplikację: Zoom\n'), 3000,
      'the user log has the report');
    assert.ok(fs.lstatSync(path.join(k.drive, logName('sys'))).isFIFO(), 'the pipe is still there');
  });
});

describe('a link at the user log to a file only root may read', () => {
  let k;
  let folder;
  let secret;
  before(async () => {
    folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrio-secret-'));
    secret = rootOnlyFile(path.join(folder, 'root-only.txt'));
    k = await Kestrio.start({ files: { [logName('user')]: symlink(secret.file) } });
  });
  after(async () => {
    await k?.stop();
    if (folder) fs.rmSync(folder, { recursive: true, force: true });
  });

  test('get_program_log does not answer its text, and nothing is written or emptied through the link', async () => {
    await k.invoke('log_user_event', { event: 'Zdający zaczął pisać' });
    await assert.rejects(k.invoke('get_program_log'), (error) => {
      assert.equal(error.message, LINK_REFUSED);
      return true;
    });
    await assert.rejects(k.invoke('clear_log_file'), { message: LINK_REFUSED });

    assert.equal(fs.readFileSync(secret.file, 'utf8'), secret.text);
    assert.equal(fs.statSync(secret.file).mode & 0o777, 0o600);
    assert.ok(fs.lstatSync(path.join(k.drive, logName('user'))).isSymbolicLink(), 'the link stays as it was');
    // The line the drive refused is kept in the local copy.
    const data = k.desktop.env.XDG_DATA_HOME ?? path.join(k.desktop.env.HOME, '.local', 'share');
    const local = fs.readFileSync(path.join(data, 'kestrio', logName('user')), 'utf8');
    assert.match(local, / \| UWAGA: Brak polaczenia z pendrive - zapis do logu lokalnego\n.* \| Zdający zaczął pisać\n/);
  });
});
