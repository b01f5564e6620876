// Who gets the elevated relaunch: kestrio asks pkexec for root only where
// that gives nobody root who did not have it. A user who is no administrator
// and starts a copy they could have changed (their exFAT stick, a folder of
// theirs) gets no pkexec at all, even with a polkit rule that would let the
// copy run as root without a password and a pkexec of their own first on
// PATH; an administrator, and a copy of root's, are elevated as before, by
// /usr/bin/pkexec itself. The real pkexec and polkitd of lib/desktop-user.js
// throughout; the process table is watched all along.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { KestrioAsUser, ProgramWatch, uidsOf } from './lib/kestrio-as-user.js';
import { waitFor } from './lib/processes.js';
import { click, enterCode, hasElement, isDisabled, waitForChecksScreen, waitForElement } from './page1-page.js';

const ADMIN = 'adm1n-gate-e2e';
const parentOf = (pid) => Number(/\nPPid:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
const adminItem = (k) => k.execute(`
  const li = document.getElementById('admin-status');
  return li ? [li.firstChild.textContent, li.lastChild.textContent] : null;`);
const GATE_LINE = '[SECURITY] Program na nośniku może zostać zmieniony przez użytkownika, więc nie jest uruchamiany '
  + 'z uprawnieniami administratora: ';

// A pkexec of the candidate's own, first on their PATH: it records that it ran
// and then passes on to the real one (it could as well show a prompt of its own).
function plantPkexec(k) {
  const bin = path.join(k.user.home, 'bin');
  const record = path.join(k.user.home, 'own-pkexec-ran');
  fs.mkdirSync(bin, { recursive: true });
  fs.writeFileSync(path.join(bin, 'pkexec'), `#!/bin/sh\necho "$$ $*" >>'${record}'\nexec /usr/bin/pkexec "$@"\n`, { mode: 0o755 });
  for (const p of [bin, path.join(bin, 'pkexec')]) fs.chownSync(p, k.user.uid, k.user.gid);
  return {
    env: { PATH: `${bin}:/usr/local/bin:/usr/bin:/bin` },
    ran: () => (fs.existsSync(record) ? fs.readFileSync(record, 'utf8').trim().split('\n') : []),
  };
}

const rows = [
  { name: 'a user who is no administrator, from their exFAT stick', options: { admin: false, exfat: { label: 'EGZAMIN' } } },
  { name: 'a user who is no administrator, from a folder of theirs', options: { admin: false } },
  { name: 'an administrator (in sudo), from their exFAT stick', options: { admin: true, exfat: { label: 'EGZAMIN' } }, elevated: true },
  { name: "a user who is no administrator, with the program in a folder of root's", options: { admin: false, rootOwned: true }, elevated: true },
];

for (const row of rows) {
  describe(`started by ${row.name}`, () => {
    let k;
    let own;
    let watch;
    before(async () => {
      k = await KestrioAsUser.start({ ...row.options, config: { admin_password: ADMIN, blokapp: 1 } });
      own = plantPkexec(k);
      watch = new ProgramWatch(() => [k.firstPid]).start();
    });
    after(async () => {
      watch?.stop();
      await k?.stop();
    });

    test(`the user is ${row.options.admin ? '' : 'not '}in sudo`, async () => {
      const { stdout } = await k.user.run('id', ['-Gn', k.user.name]);
      assert.equal(stdout.trim().split(' ').includes('sudo'), row.options.admin, stdout);
    });

    if (row.options.rootOwned) {
      test("the copy is root's, only its data folders the user's", async () => {
        const { stdout } = await k.user.run('stat', ['-c', '%u %a %n', k.drive, k.exe,
          ...['app_log', 'backup', 'praca'].map((name) => path.join(k.drive, name))]);
        assert.deepEqual(stdout.trim().split('\n').map((line) => line.split(' ').slice(0, 2).join(' ')),
          ['0 755', '0 755', `${k.user.uid} 755`, `${k.user.uid} 755`, `${k.user.uid} 755`]);
      });
    }

    if (!row.elevated) {
      test('no pkexec runs, no process of the program is root, and the window shows as the user with the rights missing', async () => {
        const start = await k.launch({ env: own.env });
        await waitForChecksScreen(k);
        const windows = await k.kestrioWindows();
        assert.deepEqual({
          relaunch: start.relaunch,
          firstCopyGoesOn: start.exitCode === null,
          windowProcess: start.elevatedPid,
          windows: windows.map((w) => w.pid),
          rootProcesses: watch.root,
          pkexecProcesses: watch.pkexec,
          polkitAsked: k.user.polkitChecks(),
          ownPkexecRan: own.ran(),
        }, {
          relaunch: 5,
          firstCopyGoesOn: true,
          windowProcess: 0,
          windows: [start.firstPid],
          rootProcesses: [],
          pkexecProcesses: [],
          polkitAsked: [],
          ownPkexecRan: [],
        }, k.output());
        assert.deepEqual(uidsOf(start.firstPid), { real: k.user.uid, effective: k.user.uid });
        assert.ok((await k.desktop.windowState(windows[0].id)).includes('_NET_WM_STATE_FULLSCREEN'));
        assert.deepEqual(await adminItem(k), ['✘', 'Uruchomiono z uprawnieniami administratora']);

        // The console keeps its lines of a relaunch that did not work; the system log says why.
        assert.ok(k.output().includes(`[RELAUNCH] relaunch_current_exe_as_admin: exe_path = ${k.exe}\n`), k.output());
        assert.ok(k.output().includes('[RELAUNCH] ShellExecuteW result = 5\n'));
        assert.ok(k.output().includes('[RELAUNCH] Nie udało się uruchomić UAC (kod ShellExecuteW: 5)\n'));
        const sys = k.readLog('sys');
        const lines = sys.split('\n').map((line) => line.replace(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \| /, ''));
        const at = lines.indexOf('[SECURITY] Aplikacja uruchomiona bez uprawnień administratora - próba podniesienia UAC');
        assert.ok(at >= 0, sys);
        assert.deepEqual(lines.slice(at + 1, at + 3), [
          `${GATE_LINE}${k.exe} (należy do użytkownika)`,
          '[ERROR] Nie udało się uruchomić UAC (kod ShellExecuteW: 5)',
        ]);
        // Every 10 ms as asked; a busy machine may delay the timer, but not below ten looks a second.
        assert.ok(watch.looks >= 3 && watch.looks >= watch.watchedMs / 100,
          `the process table was looked at ${watch.looks} times in ${watch.watchedMs} ms`);
      });

      test("the committee's override leads into the examination, still without root", async () => {
        // As the administrator panel's button does; then the candidate starts the program again.
        assert.equal(await k.invoke('enable_restart_override'), null);
        const again = await k.launch({ env: own.env });
        assert.equal(again.relaunch, 5, k.output());
        await waitForChecksScreen(k);
        await waitFor(() => k.execute(
          'return getComputedStyle(document.getElementById("override-container")).display !== "none";'), 10000,
        'the override box did not show');
        assert.equal(await isDisabled(k, 'continue-btn'), true, 'the checks do not all pass');
        await click(k, 'override-check');
        assert.equal(await isDisabled(k, 'continue-btn'), false);
        await click(k, 'continue-btn');
        await enterCode(k, 'GATE7');
        assert.equal(await hasElement(k, 'editor-container'), true);
        assert.equal(uidsOf(again.firstPid).effective, k.user.uid);
        watch.stop();
        assert.deepEqual({ root: watch.root, pkexec: watch.pkexec, polkitAsked: k.user.polkitChecks(), ownPkexecRan: own.ran() },
          { root: [], pkexec: [], polkitAsked: [], ownPkexecRan: [] });
      });
    } else {
      test('/usr/bin/pkexec elevates it: the supervisor alone is root, the window process the user\'s', async () => {
        const start = await k.launch({ env: own.env });
        assert.equal(start.relaunch, 42, k.output());
        assert.equal(start.exitCode, 0);
        assert.ok(start.elevatedPid > 0);
        const supervisor = parentOf(start.elevatedPid);
        assert.deepEqual(uidsOf(supervisor), { real: 0, effective: 0 });
        assert.deepEqual(uidsOf(start.elevatedPid), { real: k.user.uid, effective: k.user.uid });
        assert.match(fs.readFileSync(`/proc/${supervisor}/environ`, 'utf8'), new RegExp(`(^|\\0)PKEXEC_UID=${k.user.uid}\\0`));
        // Root, ever: the supervisor (and pkexec under its pid before), and the window process only as
        // the supervisor's fork in the moment before it drops root's ids.
        const forks = watch.root.filter((p) => p.pid !== supervisor);
        for (const p of forks) assert.equal(p.ppid, supervisor, `a root process of the program: ${JSON.stringify(p)}`);
        assert.deepEqual([...new Set(forks.map((p) => p.pid))].filter((pid) => pid !== start.elevatedPid), []);
        assert.deepEqual({
          rootProcesses: [...new Set(watch.root.map((p) => p.pid))].filter((pid) => pid !== start.elevatedPid),
          polkitAsked: k.user.polkitChecks(),
          ownPkexecRan: own.ran(),
          windows: (await k.kestrioWindows()).map((w) => w.pid),
        }, {
          rootProcesses: [supervisor],
          polkitAsked: [k.exe],
          ownPkexecRan: [],
          windows: [start.elevatedPid],
        });
        await waitForChecksScreen(k);
        assert.deepEqual(await adminItem(k), ['✔', 'Uruchomiono z uprawnieniami administratora']);
        assert.doesNotMatch(k.readLog('sys'), /Program na nośniku może zostać zmieniony/);
      });

      test("the lock goes into the user's keyring", async () => {
        assert.equal(await k.invoke('mark_exam_as_started'), null);
        const record = JSON.parse(await k.user.secret({ service: 'kestrio', username: 'exam_status' }) ?? 'null');
        assert.deepEqual(Object.keys(record ?? {}), ['drive_serial', 'timestamp']);
        const again = await k.launch({ env: own.env });
        assert.equal(again.relaunch, 42, k.output());
        await waitForElement(k, 'admin-pass', 30000);
        assert.equal(await k.invoke('reset_exam_config', { adminPass: ADMIN }), null);
        assert.equal(own.ran().length, 0);
      });
    }
  });
}
