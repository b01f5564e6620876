// The window's hold on the whole keyboard during the examination: lost by the
// X server's grab-break key or to another client while the window was
// unmapped, it is taken back within a second, Alt+Tab stays swallowed, and
// each loss is one line of the system log.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Kestrio } from './lib/kestrio.js';
import { run, sleep, track, untrack, waitFor } from './lib/processes.js';
import { reachEditor } from './page2-helpers.js';

const LOST = '[SECURITY] Utracono blokade klawiatury - egzamin nadal trwa';
const ALT_TAB = 'Wcisnieto Alt+Tab - egzamin nadal trwa';
const SOURCE = path.join(path.dirname(new URL(import.meta.url).pathname), 'lib', 'hostile', 'grab-keyboard.c');

// How many lines of a log carry exactly this message.
const lines = (log, message) => log.split('\n').filter((l) => l.endsWith(' | ' + message)).length;

describe('keyboard grab in examination mode', () => {
  let k;
  let tool;
  let other;
  let holder;

  before(async () => {
    k = await Kestrio.start({ drive: 'media', examReady: true });
    tool = path.join(k.desktop.dir, 'grab-keyboard');
    await run('cc', ['-O1', '-o', tool, SOURCE, '-lX11']);
    // A second window that Alt+Tab would switch to.
    other = spawn('xmessage', ['-title', 'Drugie okno', 'drugie okno'], { env: k.desktop.env, stdio: 'ignore' });
    track.pid(other.pid);
    await waitFor(async () => (await k.desktop.clientWindows()).some((w) => w.title === 'Drugie okno'), 30000,
      'the second window is managed');
    await reachEditor(k, 'AB123', { checksPass: true });
  });
  after(async () => {
    holder?.kill();
    other?.kill();
    if (other) untrack.pid(other.pid);
    await k?.stop();
  });

  // What another client's XGrabKeyboard answers: 'already-grabbed' while kestrio holds the keyboard.
  const tryGrab = async () => (await k.desktop.x(tool, ['try'])).stdout.trim();
  const activeWindow = async () => {
    const { stdout } = await k.desktop.x('xprop', ['-root', '_NET_ACTIVE_WINDOW']);
    return parseInt(/0x[0-9a-f]+/i.exec(stdout)?.[0] ?? '0', 16);
  };
  const lost = () => lines(k.readLog('sys'), LOST);

  // Within a second another client's grab fails, and it still fails 2.5 s later;
  // then Alt+Tab reaches kestrio's filter and not the window manager.
  const heldAgain = async (since) => {
    await waitFor(async () => (await tryGrab()) === 'already-grabbed', Math.max(0, since + 1000 - Date.now()),
      'another client still gets the keyboard one second later');
    await sleep(2500);
    assert.equal(await tryGrab(), 'already-grabbed', 'the keyboard is held 2.5 s later');

    const id = await k.windowId();
    await k.desktop.x('xdotool', ['windowactivate', '--sync', id]);
    await waitFor(async () => (await activeWindow()) === parseInt(id, 16), 5000, 'kestrio is the active window');
    const swallowed = lines(k.readLog('sys'), ALT_TAB);
    assert.equal((await k.desktop.x('xdotool', ['key', 'alt+Tab'])).code, 0);
    await waitFor(() => lines(k.readLog('sys'), ALT_TAB) > swallowed, 5000, 'kestrio swallowed Alt+Tab');
    await sleep(300);
    assert.equal(await activeWindow(), parseInt(id, 16), 'the window manager switched no window');
  };

  test('another client grabs the keyboard while the window is unmapped: one line, taken back once it lets go', async () => {
    assert.equal(await tryGrab(), 'already-grabbed', 'kestrio holds the keyboard in the editor');
    const before = lost();
    assert.equal(before, 0);
    const id = await k.windowId();
    holder = spawn(tool, ['take', id], { env: k.desktop.env, stdio: ['pipe', 'pipe', 'inherit'] });
    track.pid(holder.pid);
    let said = '';
    holder.stdout.on('data', (chunk) => { said += chunk; });
    // First refused while kestrio holds the keyboard, then taken once the window is unmapped.
    await waitFor(() => /held|status/.test(said), 10000, 'the other client unmapped the window');
    assert.equal(said, 'already-grabbed\nheld\n');
    await waitFor(async () => (await k.desktop.x('xwininfo', ['-id', id])).stdout.includes('IsViewable'), 5000,
      'the window is mapped again');
    // kestrio keeps asking while the other client holds the keyboard: one line, not one per try.
    await waitFor(() => lost() === before + 1, 1000, 'no line for the loss of the grab');
    await sleep(1500);
    assert.equal(lost(), before + 1, 'one line while the keyboard cannot be taken back');

    holder.stdin.end();
    await waitFor(() => said.includes('released'), 5000, 'the other client let go');
    untrack.pid(holder.pid);
    const released = Date.now();
    await heldAgain(released);
    assert.equal(lost(), before + 1, 'still one line for this loss');
  });

  test('the grab-break key of the keyboard options: the grab is back within a second, one line', async () => {
    await sleep(1600);  // the Alt+Tab group logs again
    assert.equal(await tryGrab(), 'already-grabbed', 'kestrio holds the keyboard');
    const before = lost();
    assert.equal((await k.desktop.x('setxkbmap', ['-option', 'grab:break_actions'])).code, 0);
    const r = await k.desktop.x('xdotool', ['key', 'ctrl+alt+KP_Divide']);
    assert.equal(r.code, 0, r.stderr);
    await heldAgain(Date.now());
    // The key did end the grab, and kestrio noticed: one line for the loss.
    assert.equal(lost(), before + 1, 'one line for the one loss');
  });
});
