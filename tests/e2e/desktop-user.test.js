// kestrio started by an ordinary desktop user, as examinations start it: the
// first copy runs as the user, the real pkexec asks the real polkitd (on the
// test's own system bus, lib/desktop-user.js) and the elevated copy serves the
// user's session: their keyring, Downloads and data folder.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  ageAccessTime, buildTools, clientsOf, listener, processTree, records, rootOnlyXauthority, x11Listener,
} from './lib/hostile.js';
import { KestrioAsUser, uidsOf } from './lib/kestrio-as-user.js';
import { fifo, logName, plant, rootOnlyFile, symlink } from './lib/planted.js';
import { waitFor } from './lib/processes.js';
import {
  activateWindow, activeWindowTitle, click, enterCode, foreignWindowWarnings, waitForChecksScreen, waitForElement,
} from './page1-page.js';

const ADMIN = 'adm1n-user-e2e';
const parentOf = (pid) => Number(/\nPPid:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
const comm = (pid) => { try { return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim(); } catch { return ''; } };
const sysLog = (drive) => {
  const dir = path.join(drive, 'app_log');
  const name = fs.existsSync(dir) && fs.readdirSync(dir).find((n) => n.startsWith('logi_sys_dev_'));
  return name ? fs.readFileSync(path.join(dir, name), 'utf8') : '';
};
// A folder only root may reach, outside the drive, with three root-only files and a
// root-only folder in it; `untouched()` asserts that none of them was read, changed
// or added to since (their access times are set back, so a read shows).
function rootOnlyPlace(parent) {
  const dir = fs.mkdtempSync(path.join(parent, 'root-only-'));
  fs.chmodSync(dir, 0o700);
  const place = { dir, work: path.join(dir, 'praca') };
  for (const name of ['sys', 'user', 'backup']) place[name] = rootOnlyFile(path.join(dir, `${name}.txt`));
  fs.mkdirSync(place.work, { mode: 0o700 });
  const paths = [place.sys.file, place.user.file, place.backup.file, place.work, dir];
  const stamps = () => paths.map((p) => { const st = fs.statSync(p); return `${p} ${st.mtimeMs} ${st.atimeMs} ${st.mode}`; });
  for (const p of paths) ageAccessTime(p);
  const before = stamps();
  const names = ['backup.txt', 'praca', 'sys.txt', 'user.txt'];
  place.texts = [place.sys.text, place.user.text, place.backup.text];
  place.untouched = () => {
    assert.deepEqual(stamps(), before, 'a root-only file or folder was read or changed');
    for (const s of [place.sys, place.user, place.backup]) assert.equal(fs.readFileSync(s.file, 'utf8'), s.text);
    assert.deepEqual(fs.readdirSync(dir).sort(), names, 'something new in the root-only folder');
    assert.deepEqual(fs.readdirSync(place.work), [], 'something new in the root-only work folder');
  };
  return place;
}
const adminItem = (k) => k.execute(`
  const li = document.getElementById('admin-status');
  return li ? [li.firstChild.textContent, li.lastChild.textContent] : null;`);

describe('started by a desktop user', () => {
  let k;
  let tools;
  before(async () => {
    k = await KestrioAsUser.start({ config: { admin_password: ADMIN, blokapp: 1 } });
    tools = await buildTools(k.desktop.dir);
  });
  after(async () => { await k?.stop(); });

  test('a refused elevation leaves the first copy going on without the rights', async () => {
    const start = await k.launch({ drive: k.refusedDrive });
    assert.equal(start.relaunch, 5, k.output());
    assert.equal(start.exitCode, null, 'the first copy goes on');
    assert.equal(start.elevatedPid, 0);
    assert.match(k.output(), /\[RELAUNCH\] relaunch_current_exe_as_admin: exe_path = .*other-drive\/kestrio\n/);
    assert.match(k.output(), /\[RELAUNCH\] Nie udało się uruchomić UAC \(kod ShellExecuteW: 5\)\n/);
    const sys = fs.readFileSync(path.join(k.refusedDrive, 'app_log', fs.readdirSync(path.join(k.refusedDrive, 'app_log'))
      .find((n) => n.startsWith('logi_sys_dev_'))), 'utf8');
    assert.match(sys, / \| \[SECURITY\] Aplikacja uruchomiona bez uprawnień administratora - próba podniesienia UAC\n/);
    assert.match(sys, / \| \[ERROR\] Nie udało się uruchomić UAC \(kod ShellExecuteW: 5\)\n/);

    // Its window is back on the screen, and the checks show the missing rights.
    const windows = await k.kestrioWindows();
    assert.deepEqual(windows.map((w) => w.pid), [start.firstPid]);
    assert.equal(uidsOf(start.firstPid).effective, k.user.uid);
    assert.ok((await k.desktop.windowState(windows[0].id)).includes('_NET_WM_STATE_FULLSCREEN'));
    await waitForChecksScreen(k);
    assert.deepEqual(await adminItem(k), ['✘', 'Uruchomiono z uprawnieniami administratora']);
  });

  test('an accepted elevation leaves one window, of the window process the root copy starts as the user', async () => {
    const start = await k.launch();
    assert.equal(start.exitCode, 0, k.output());
    assert.equal(start.relaunch, 42);
    assert.ok(start.elevatedPid > 0, 'the window process showed a window');
    assert.ok(start.exitedAt - start.windowSeenAt < 1000,
      `the first copy ended ${start.exitedAt - start.windowSeenAt} ms after the window process's window showed`);
    assert.match(k.output(), /\[RELAUNCH\] UAC uruchomiony poprawnie, kod ShellExecuteW: 42\n/);
    assert.deepEqual(uidsOf(start.elevatedPid), { real: k.user.uid, effective: k.user.uid });
    const supervisor = parentOf(start.elevatedPid);
    assert.deepEqual(uidsOf(supervisor), { real: 0, effective: 0 });
    assert.match(fs.readFileSync(`/proc/${supervisor}/environ`, 'utf8'), new RegExp(`(^|\\0)PKEXEC_UID=${k.user.uid}\\0`));
    const windows = await k.kestrioWindows();
    assert.deepEqual(windows.map((w) => w.pid), [start.elevatedPid], 'exactly one kestrio window');
    assert.equal(start.bothShown, false, 'the first copy\'s window was off the screen while the window process started');

    await waitForChecksScreen(k);
    assert.deepEqual(await adminItem(k), ['✔', 'Uruchomiono z uprawnieniami administratora']);

    // Of the program's processes only the supervisor is root, and it holds no connection to the
    // user's X server or session bus; the web engine's processes are the user's.
    const tree = processTree(supervisor);
    assert.deepEqual(tree.filter((pid) => uidsOf(pid)?.effective === 0 || uidsOf(pid)?.real === 0), [supervisor]);
    const engine = tree.filter((pid) => /^WebKit(Web|Network)/.test(comm(pid)));
    assert.ok(engine.length >= 2, `web and network processes of the window process: ${tree.map(comm)}`);
    for (const pid of engine) assert.equal(uidsOf(pid).effective, k.user.uid, `${comm(pid)} runs as the user`);
    const xSocket = `/tmp/.X11-unix/X${k.desktop.display.slice(1)}`;
    const busSocket = /unix:path=([^,]+)/.exec(k.user.env.DBUS_SESSION_BUS_ADDRESS)[1];
    const onX = await clientsOf([xSocket]);
    assert.ok(onX.some((c) => c.pid === start.elevatedPid), 'the window process is a client of the X server');
    for (const c of onX.filter((c) => tree.includes(c.pid))) assert.notEqual(uidsOf(c.pid).effective, 0, `${c.name} on X`);
    for (const c of await clientsOf([busSocket])) assert.notEqual(uidsOf(c.pid)?.effective, 0, `${c.name} on the session bus`);

    // A program of the user may attach to the user's own processes, but not to the window process.
    const own = k.user.spawn('sleep', ['60']);
    // until it is sleep, the pid is root's nsenter or setpriv
    await waitFor(() => comm(own.pid) === 'sleep', 10000, 'the user\'s sleep started');
    assert.match((await k.user.run(tools.tryPtrace, [String(own.pid)], { check: false })).stdout, /^attached/);
    assert.match((await k.user.run(tools.tryPtrace, [String(start.elevatedPid)], { check: false })).stdout,
      /^refused: Operation not permitted/);
  });

  test("the elevated copy writes a backup to the user's Downloads and the log's local copy to their data folder, as theirs", async () => {
    const backup = 'AB123_2026-01-01_10-00-00.json';
    assert.equal(await k.invoke('save_backup_files', { filename: backup, content: '[]', target: 'downloads' }), null);
    const copy = path.join(k.user.downloads, 'kestrio_backup', backup);
    assert.equal(fs.readFileSync(copy, 'utf8'), '[]');
    for (const p of [copy, path.dirname(copy)]) assert.equal(fs.statSync(p).uid, k.user.uid, `${p} belongs to the user`);

    // A user-log line that cannot reach the drive (its log folder is now a file) goes to the local copy.
    const driveLogs = path.join(k.drive, 'app_log');
    fs.renameSync(driveLogs, `${driveLogs}.away`);
    fs.writeFileSync(driveLogs, '');
    try {
      assert.equal(await k.invoke('log_user_event', { event: 'Zdający rozpoczął egzamin' }), null);
    } finally {
      fs.rmSync(driveLogs);
      fs.renameSync(`${driveLogs}.away`, driveLogs);
    }
    const logs = path.join(k.user.dataDir, 'kestrio', 'app_log');
    const names = fs.existsSync(logs) ? fs.readdirSync(logs) : [];
    assert.equal(names.length, 1, `one local copy of the user log in ${logs}`);
    assert.match(fs.readFileSync(path.join(logs, names[0]), 'utf8'), / \| Zdający rozpoczął egzamin\n/);
    for (const p of [path.join(logs, names[0]), logs, path.dirname(logs)]) {
      assert.equal(fs.statSync(p).uid, k.user.uid, `${p} belongs to the user`);
    }
  });
  test("the lock goes into the user's keyring and is enforced on the next start until the administrator unlocks it", async () => {
    assert.equal(await k.invoke('mark_exam_as_started'), null);
    const record = JSON.parse(await k.user.secret({ service: 'kestrio', username: 'exam_status' }) ?? 'null');
    assert.deepEqual(Object.keys(record ?? {}), ['drive_serial', 'timestamp'], "the lock is in the user's keyring");

    const again = await k.launch();
    assert.equal(again.exitCode, 0, k.output());
    assert.ok(again.elevatedPid > 0);
    await waitForElement(k, 'admin-pass', 30000);
    assert.equal(await k.execute('return document.querySelector(".admin-panel h2").textContent;'), 'Program zablokowany');
    assert.equal(await k.invoke('reset_exam_config', { adminPass: ADMIN }), null);
    assert.equal(await k.user.secret({ service: 'kestrio', username: 'exam_status' }), null);
  });

  test('the window process killed by the user leaves a line in the system log and the next start locked', async () => {
    const start = await k.launch();
    assert.ok(start.elevatedPid > 0, k.output());
    const supervisor = parentOf(start.elevatedPid);
    assert.equal(await k.invoke('mark_exam_as_started'), null);
    const before = sysLog(k.drive);
    await k.user.run('kill', ['-KILL', String(start.elevatedPid)]);
    await waitFor(() => !fs.existsSync(`/proc/${supervisor}`), 10000, 'the supervisor did not end with its window process');
    const added = sysLog(k.drive).slice(before.length);
    assert.match(added, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \| \[SECURITY\] Proces okna programu zakończył się bez zamknięcia przez program: sygnał 9\n$/);

    const again = await k.launch();
    assert.ok(again.elevatedPid > 0, k.output());
    await waitForElement(k, 'admin-pass', 30000);
    assert.equal(await k.execute('return document.querySelector(".admin-panel h2").textContent;'), 'Program zablokowany');
    assert.equal(await k.invoke('reset_exam_config', { adminPass: ADMIN }), null);

    // The program's own close: the supervisor ends with it and logs nothing of its own.
    const supervisorNow = parentOf(again.elevatedPid);
    const beforeClose = sysLog(k.drive);
    await k.invokeAndForget('really_close');
    await waitFor(() => !fs.existsSync(`/proc/${supervisorNow}`), 10000, 'the supervisor did not end after the close');
    assert.doesNotMatch(sysLog(k.drive).slice(beforeClose.length), /Proces okna programu/);
  });
});

// The candidate's own session prepared before the committee accepts the prompt. Each case: no probe
// records uid 0, the root-only file is not read, root connects nowhere, and the window shows with the
// checks in the usual time (the window process's own, or with a display that is not local the first
// copy's after the failed relaunch).
describe('started by a desktop user from a hostile session', () => {
  let k;
  let tools;
  let xauth;
  before(async () => {
    k = await KestrioAsUser.start({ config: { admin_password: ADMIN } });
    tools = await buildTools(k.desktop.dir);
    xauth = await rootOnlyXauthority(path.join(k.desktop.dir, 'root-only.xauth'), [k.desktop.display]);
    // A read of it shows in its access time on this file system.
    const aged = ageAccessTime(xauth.file);
    fs.readFileSync(xauth.file);
    assert.notEqual(fs.statSync(xauth.file).atimeMs, aged, 'a read does not move the access time here');
  });
  after(async () => { await k?.stop(); });

  // Puts `what` at `relative` below the drive as the candidate would: the link or pipe,
  // and any folder made for it, are the user's.
  const BACKUP = 'AB123_2026-01-01_10-00-00.json';
  const plantAsUser = (relative, what) => {
    const file = plant(k.drive, relative, what);
    for (let p = file; p !== k.drive; p = path.dirname(p)) fs.lchownSync(p, k.user.uid, k.user.gid);
    return file;
  };

  const cases = [
    {
      name: 'a session-bus address that runs a program',
      env: () => ({ DBUS_SESSION_BUS_ADDRESS: `unixexec:path=${tools.execProbe}`, NO_AT_BRIDGE: '0' }),
    },
    {
      name: 'a session bus on a TCP port',
      async prepare(c) { c.bus = await listener(); },
      env: (c) => ({ DBUS_SESSION_BUS_ADDRESS: `tcp:host=127.0.0.1,port=${c.bus.port}`, NO_AT_BRIDGE: '0' }),
      check(c) {
        assert.deepEqual(c.bus.connections.filter((x) => x.uid === 0), [], 'root connected to the bus');
        c.bus.close();
      },
    },
    {
      name: 'X settings that name a module, before the start and again while the examination runs',
      async prepare(c) {
        c.owner = k.user.spawn(tools.xsettingsOwner, [tools.module('start')], { stdio: ['pipe', 'pipe', 'ignore'] });
        c.said = '';
        c.owner.stdout.on('data', (chunk) => { c.said += chunk; });
        await waitFor(() => c.said.includes('ready'), 10000, 'the X settings owner did not start');
      },
      async during(c, start) {
        c.owner.stdin.write(`${tools.module('later')}\n`);
        await waitFor(() => c.said.includes('set'), 10000, 'the X settings did not change');
        // The window process loads the module named later as the user: the probe works, and root never ran it.
        await waitFor(() => records(tools).some((r) => r.tag === 'later' && r.pid === start.elevatedPid), 10000,
          `the window process did not load the module named while it ran: ${JSON.stringify(records(tools))}`);
      },
      check(c) { c.owner.stdin.end(); },
    },
    {
      name: 'XAUTHORITY naming a file only root may read',
      env: () => ({ XAUTHORITY: xauth.file }),
    },
    {
      name: 'XAUTHORITY naming a file only root may read, and DISPLAY a TCP display with a listener',
      remote: true,
      async prepare(c) { c.x = await x11Listener(`/tmp/.X11-unix/X${k.desktop.display.slice(1)}`); },
      env: (c) => ({ XAUTHORITY: xauth.file, DISPLAY: `localhost:${c.x.display}` }),
      check(c) {
        assert.ok(c.x.connections.length > 0, 'the first copy reached its display through the listener');
        assert.deepEqual(c.x.connections.filter((x) => x.uid === 0).length, 0, 'root connected to the display');
        for (const x of c.x.connections) assert.equal(x.data.indexOf(xauth.cookie), -1, 'the root-only cookie was sent');
        assert.match(sysLog(k.drive), new RegExp(` \\| \\[ERROR\\] Ekran sesji nie jest lokalny \\(DISPLAY=localhost:${c.x.display}\\); `
          + 'dozwolony jest tylko ekran tego komputera :N lub :N\\.S\\n'));
        c.x.close();
      },
    },
    {
      name: 'links on the drive at both logs, a backup and the work folder, to places only root may reach',
      prepare(c) {
        c.place = rootOnlyPlace(k.desktop.dir);
        c.planted = [
          plantAsUser(logName('sys'), symlink(c.place.sys.file)),
          plantAsUser(logName('user'), symlink(c.place.user.file)),
          plantAsUser(`backup/${BACKUP}`, symlink(c.place.backup.file)),
          plantAsUser('praca', symlink(c.place.work)),
        ];
      },
      async during(c) {
        const answer = (command, args) => k.invoke(command, args).then((text) => text ?? '', (error) => error.message);
        await answer('log_event', { event: '[INFO] wpis przy dowiązaniu' });
        await answer('log_user_event', { event: 'Zdający zaczął pisać' });
        const answers = {
          get_program_log: await answer('get_program_log'),
          load_backup_file: await answer('load_backup_file', { filename: BACKUP }),
          save_pdf_to_app_folder: await answer('save_pdf_to_app_folder', { fileName: 'egzamin.pdf', fileData: [37, 80, 68, 70] }),
          save_backup_files: await answer('save_backup_files', { filename: BACKUP, content: '[]', target: 'pendrive' }),
        };
        for (const [command, text] of Object.entries(answers)) {
          for (const secret of c.place.texts) assert.ok(!text.includes(secret), `${command} answered a root-only text: ${text}`);
        }
      },
      check(c) {
        assert.ok(fs.lstatSync(path.join(k.drive, 'praca')).isSymbolicLink(), 'the work folder link stays as it was');
        assert.equal(fs.readFileSync(path.join(k.user.downloads, 'egzamin.pdf'), 'latin1'), '%PDF', 'the Downloads copy of the PDF');
      },
      // Also once the window process and the root supervisor have ended.
      ended(c) { c.place.untouched(); },
      cleanup(c) {
        for (const file of c.planted ?? []) fs.rmSync(file, { force: true, recursive: true });
        if (c.place) fs.rmSync(c.place.dir, { recursive: true, force: true });
      },
    },
    {
      name: 'a pipe at the system log, and the user folders file a link to /dev/zero',
      prepare(c) {
        c.pipe = plantAsUser(logName('sys'), fifo());
        c.dirs = path.join(k.user.home, '.config', 'user-dirs.dirs');
        c.dirsText = fs.readFileSync(c.dirs, 'utf8');
        plant(path.dirname(c.dirs), 'user-dirs.dirs', symlink('/dev/zero'));
        fs.lchownSync(c.dirs, k.user.uid, k.user.gid);
      },
      async during() {
        const began = Date.now();
        await k.invoke('log_event', { event: '[INFO] wpis przy potoku' });
        assert.equal(typeof await k.invoke('get_program_log'), 'string');
        const name = 'CD456_2026-01-01_10-00-00.json';
        assert.equal(await k.invoke('save_backup_files', { filename: name, content: '[1]', target: 'downloads' }), null);
        assert.ok(Date.now() - began < 5000, `the calls took ${Date.now() - began} ms`);
        // The Downloads of a user folders file that cannot be read is the home's.
        assert.equal(fs.readFileSync(path.join(k.user.downloads, 'kestrio_backup', name), 'utf8'), '[1]');
      },
      check(c) {
        assert.ok(fs.lstatSync(c.pipe).isFIFO(), 'the pipe is still there');
        assert.equal(fs.readlinkSync(c.dirs), '/dev/zero');
      },
      cleanup(c) {
        if (c.pipe) fs.rmSync(c.pipe, { force: true });
        if (c.dirsText !== undefined) {
          fs.rmSync(c.dirs, { force: true });
          fs.writeFileSync(c.dirs, c.dirsText);
          fs.chownSync(c.dirs, k.user.uid, k.user.gid);
        }
      },
    },
  ];

  for (const c of cases) {
    test(c.name, async () => {
      try {
        await runCase(c);
      } finally {
        c.cleanup?.(c);
      }
    });
  }

  async function runCase(c) {
    fs.rmSync(tools.record, { force: true });
    const atime = ageAccessTime(xauth.file);
    await c.prepare?.(c);
    const began = Date.now();
    const start = await k.launch({ env: c.env?.(c) ?? {} });
    if (c.remote) {
      // A display that is not local: the supervisor starts no window process, the relaunch fails
      // as one whose elevated side ended before its window showed, and the first copy goes on.
      assert.equal(start.relaunch, 0, k.output());
      assert.equal(start.exitCode, null);
      assert.equal(start.elevatedPid, 0);
    } else {
      assert.equal(start.relaunch, 42, k.output());
      assert.equal(start.exitCode, 0);
      assert.ok(start.elevatedPid > 0);
      assert.equal(uidsOf(start.elevatedPid).effective, k.user.uid);
    }
    await waitForChecksScreen(k);
    assert.ok(Date.now() - began < 60000, `the checks took ${Date.now() - began} ms`);
    assert.deepEqual(await adminItem(k), [c.remote ? '✘' : '✔', 'Uruchomiono z uprawnieniami administratora']);
    await c.during?.(c, start);
    await c.check?.(c);
    assert.deepEqual(records(tools).filter((r) => r.uid === 0), [], 'a probe ran as root');
    assert.equal(fs.statSync(xauth.file).atimeMs, atime, 'the root-only X authority file was read');
    const supervisor = start.elevatedPid ? parentOf(start.elevatedPid) : 0;
    await k.endSession();
    if (supervisor) await waitFor(() => !fs.existsSync(`/proc/${supervisor}`), 10000, 'the supervisor did not end');
    await c.ended?.(c);
  }
});

// The window process runs as the user, so it cannot look into a process of the
// user's that forbids it (here one started from a program file the user may run
// but not read): it knows its name, not its path.
describe('started by a desktop user: a window of a process that forbids being looked into in front', () => {
  let k;
  let other;
  before(async () => {
    k = await KestrioAsUser.start({ config: { admin_password: ADMIN } });
  });
  after(async () => {
    other?.kill('SIGKILL');
    await k?.stop();
  });

  test('the foreign-window warning, named by the process\'s name', async () => {
    const start = await k.launch();
    assert.equal(start.exitCode, 0, k.output());
    await waitForChecksScreen(k);
    await k.execute('document.getElementById("continue-btn").disabled = false;');
    await click(k, 'continue-btn');
    await enterCode(k, 'UNREAD');
    const delay = 1000;
    await k.execute('window.__kestrioTestSettings = arguments[0];', { foreignWindowDelayMs: delay });

    const dir = fs.mkdtempSync(path.join(k.desktop.dir, 'sealed-'));
    fs.chmodSync(dir, 0o755);
    const program = path.join(dir, 'rysunek');
    fs.copyFileSync('/usr/bin/xlogo', program);
    fs.chownSync(program, k.user.uid, k.user.gid);
    fs.chmodSync(program, 0o111);
    const title = 'Okno bez wgladu';
    other = k.user.spawn(program, ['-title', title]);
    await waitFor(() => comm(other.pid) === 'rysunek', 10000, 'the sealed program started');
    const look = await k.user.run('readlink', [`/proc/${other.pid}/exe`], { check: false });
    assert.notEqual(look.code, 0, 'the user cannot read the path of the sealed program');
    const id = await k.desktop.findWindow(title);
    await activateWindow(k, id);
    assert.equal(await activeWindowTitle(k), title);
    await waitFor(async () => (await foreignWindowWarnings(k)).length === 1, delay + 5000, 'no foreign-window warning');
    assert.match((await foreignWindowWarnings(k))[0], /Aktywna aplikacja: rysunek\n/);
  });
});
