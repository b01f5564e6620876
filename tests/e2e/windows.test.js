// The window, process and display commands in the real program, on a desktop
// with openbox and a test window of another program.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { copyFileSync, mkdtempSync, readlinkSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Kestrio } from './lib/kestrio.js';
import { waitFor } from './lib/processes.js';

const TITLE = 'Okno testowe – ćwiczenie';
const EXPLORER_LINE = '[startup] Zamknięto okna Explorera: ';

// The answer's JSON text as the host sent it (key order and number form included).
const answerText = (k, name, args = {}) =>
  k.executeAsync(`
    const [name, args, done] = arguments;
    window.__kestrio.call('cmd', name, args).then((text) => done(text), (e) => done('error: ' + e.message));`,
  name, args);

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

async function openWindow(k, title, program = 'xmessage') {
  const child = spawn(program, ['-title', title, title], { env: k.desktop.env, stdio: 'ignore' });
  let id;
  await waitFor(async () => {
    id = (await k.desktop.clientWindows()).find((w) => w.title === title)?.id;
    return id !== undefined;
  }, 30000, `the window "${title}" is managed`);
  return { child, id };
}

async function programPid(k) {
  const out = await k.desktop.xprop(await k.windowId(), '_NET_WM_PID');
  return Number(/= (\d+)/.exec(out)[1]);
}

describe('window and process commands', () => {
  let k;
  let foreign;

  before(async () => {
    k = await Kestrio.start();
    foreign = await openWindow(k, TITLE);
  });
  after(async () => {
    foreign?.child.kill();
    await k?.stop();
  });

  test('the window in front is named by its program path and title, and the program knows its own', async () => {
    const r = await k.desktop.x('xdotool', ['windowactivate', '--sync', String(foreign.id)]);
    assert.equal(r.code, 0, r.stderr);
    const path = readlinkSync(`/proc/${foreign.child.pid}/exe`);
    const foreignText = JSON.stringify({ own: false, window: `${path} - ${TITLE}` });
    await waitFor(async () => (await answerText(k, 'check_active_window')) === foreignText, 5000,
      'the test window is reported in front');

    await k.desktop.x('xdotool', ['windowactivate', '--sync', await k.windowId()]);
    const own = JSON.stringify({ own: true, window: `${readlinkSync(`/proc/${await programPid(k)}/exe`)} - kestrio` });
    await waitFor(async () => (await answerText(k, 'check_active_window')) === own, 5000,
      'the program\'s own window is reported as its own');
  });

  test('the open program windows list the test window and never the program itself', async () => {
    const own = await programPid(k);
    const text = await answerText(k, 'list_open_program_windows');
    const list = JSON.parse(text);
    const entry = list.find((e) => e.pid === foreign.child.pid);
    assert.deepEqual(entry, { pid: foreign.child.pid, exe: 'xmessage.exe', title: TITLE });
    assert.ok(text.includes(`{"pid":${foreign.child.pid},"exe":"xmessage.exe","title":"${TITLE}"}`), text);
    assert.ok(!list.some((e) => e.pid === own || e.exe.startsWith('kestrio')), text);
  });

  test('a panel, the desktop and another user\'s program are neither listed nor closed', async () => {
    // Two windows declared as a dock and as the desktop, as panels and file
    // managers drawing the desktop do, and a window of the user nobody.
    const dock = await openWindow(k, 'Panel testowy');
    const desk = await openWindow(k, 'Pulpit testowy');
    for (const [w, type] of [[dock, 'DOCK'], [desk, 'DESKTOP']]) {
      await k.desktop.x('xprop', ['-id', w.id, '-f', '_NET_WM_WINDOW_TYPE', '32a', '-set', '_NET_WM_WINDOW_TYPE',
        `_NET_WM_WINDOW_TYPE_${type}`]);
    }
    const stranger = spawn('setpriv', ['--reuid=65534', '--regid=65534', '--clear-groups', 'xmessage', '-title',
      'Okno innego użytkownika', 'inny użytkownik'], { env: k.desktop.env, stdio: 'ignore' });
    try {
      await waitFor(async () => (await k.desktop.clientWindows()).some((w) => w.title === 'Okno innego użytkownika'),
        30000, 'the other user\'s window is managed');
      const titles = (await k.desktop.clientWindows()).map((w) => w.title);
      for (const title of ['Panel testowy', 'Pulpit testowy', 'Okno innego użytkownika']) {
        assert.ok(titles.includes(title), `${title} is on the desktop's client list (${titles.join(', ')})`);
      }

      const list = await k.invoke('list_open_program_windows');
      const pids = list.map((e) => e.pid);
      assert.ok(pids.includes(foreign.child.pid), JSON.stringify(list));
      for (const child of [dock.child, desk.child, stranger]) {
        assert.ok(!pids.includes(child.pid), `${child.pid} is not listed: ${JSON.stringify(list)}`);
      }
      // What the checks screen's closing button sends (the listed pids) and a
      // pid of another user's program: only the program of the list ends.
      const listed = list.filter((e) => e.pid !== foreign.child.pid).map((e) => e.pid);
      assert.equal(await k.invoke('close_program_windows_by_pid', { pids: [...listed, stranger.pid] }), listed.length);
      await new Promise((resolve) => setTimeout(resolve, 300));
      for (const child of [dock.child, desk.child, stranger]) assert.ok(alive(child.pid), `${child.pid} runs`);
      assert.ok(alive(foreign.child.pid));
    } finally {
      for (const child of [dock.child, desk.child, stranger]) child.kill();
    }
  });

  test('closing by pid spares 0 and the program itself', async () => {
    const own = await programPid(k);
    assert.equal(await k.invoke('close_program_windows_by_pid', { pids: [0, own] }), 0);
    assert.ok(alive(own));
    assert.equal(await k.invoke('is_running_as_admin'), true, 'the program still answers');
    assert.match(await k.readLog('sys'), / \| \[status\] Zamknięto aplikacje po PID: 0\n/);
  });

  test('closing by pid ends the listed program', async () => {
    const ended = new Promise((resolve) => foreign.child.once('exit', (code, signal) => resolve(signal)));
    assert.equal(await k.invoke('close_program_windows_by_pid', { pids: [foreign.child.pid] }), 1);
    assert.equal(await ended, 'SIGKILL');
    await waitFor(async () => !(await k.desktop.clientWindows()).some((w) => w.title === TITLE), 5000,
      'the window is gone');
    assert.match(await k.readLog('sys'), / \| \[status\] Zamknięto aplikacje po PID: 1\n/);
    foreign = null;
  });

  test('file-manager windows are left alone when the program does not run from removable media', async () => {
    assert.equal(await k.invoke('close_explorer_windows_on_usb_start'), 0);
    assert.ok(!(await k.readLog('sys')).includes(EXPLORER_LINE), 'nothing was looked at or logged');
  });

  test('the display scale of a 96 dpi screen', async () => {
    assert.equal(await answerText(k, 'check_windows_display_scale'), '{"scale_percent":100.0,"dpi":96,"is_100":true}');
  });
});

describe('file-manager windows on removable media', () => {
  let k;
  let manager;
  let bin;

  before(async () => {
    k = await Kestrio.start({ drive: 'media' });
    // A program whose process is called thunar, standing in for a file manager.
    bin = mkdtempSync(join(tmpdir(), 'kestrio-fm-'));
    copyFileSync('/usr/bin/xmessage', join(bin, 'thunar'));
    manager = await openWindow(k, 'Pendrive', join(bin, 'thunar'));
  });
  after(async () => {
    manager?.child.kill();
    await k?.stop();
    if (bin) rmSync(bin, { recursive: true, force: true });
  });

  test('their windows are asked to close and counted', async () => {
    assert.equal(await k.invoke('close_explorer_windows_on_usb_start'), 1);
    await waitFor(async () => !(await k.desktop.clientWindows()).some((w) => w.title === 'Pendrive'), 5000,
      'the file manager window is closed');
    assert.match(await k.readLog('sys'), / \| \[startup\] Zamknięto okna Explorera: 1\n/);
  });
});
