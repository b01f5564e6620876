// The page's start in the real program: its log lines, the close guard, the
// key filter, the clipboard emptied, and the first screen that lock mode chooses.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { after, before, describe, test } from 'node:test';

import { Kestrio } from './lib/kestrio.js';
import { sleep, stopProcess, track, untrack, waitFor } from './lib/processes.js';
import { hasElement, logCount, waitForChecksScreen, waitForElement } from './page1-page.js';

describe('page start-up and close guard', () => {
  let k;
  before(async () => {
    k = await Kestrio.start();
    await waitForChecksScreen(k);
  });
  after(async () => { await k?.stop(); });

  test('start-up writes its log lines and, without blokapp, shows the checks screen', async () => {
    const exe = await k.invoke('get_current_exe_path');
    assert.ok(exe.endsWith('/kestrio'), exe);
    await waitFor(() => k.readLog('user').includes('Uruchomiono aplikacje: ' + exe + '\n'), 10000,
      'no start line in the user log');
    const system = k.readLog('system');
    assert.equal(logCount(system, 'Uruchomienie programu'), 1, system);
    assert.equal(logCount(system, '[INFO] Tryb bez blokady aplikacji (Blokapp=0)'), 1, system);
    // a folder that is not a removable drive fails the drive check
    assert.equal(await k.execute('return document.querySelector("#usb-status span").textContent;'), '✘');
  });

  test('every close request is refused and logged', async () => {
    const id = await k.windowId();
    const before = logCount(k.readLog('system'), 'Próba zamkniecia aplikacji');
    await k.desktop.requestClose(id);
    await waitFor(() => logCount(k.readLog('system'), 'Próba zamkniecia aplikacji') === before + 1, 10000,
      'the first close request was not logged');
    await k.desktop.requestClose(id);
    await waitFor(() => logCount(k.readLog('system'), 'Próba zamkniecia aplikacji') === before + 2, 10000,
      'the second close request was not logged');
    await sleep(500);
    assert.equal(k.exitCode(), null, 'the program still runs');
    assert.equal(await k.windowId(), id);
    assert.ok(await hasElement(k, 'status-box'), 'the page is still there');
  });

  test('reload keys are cancelled, copy and paste are logged', async () => {
    const system = () => k.readLog('system');
    const copies = logCount(system(), 'Uzyto ctrl+c');
    const pastes = logCount(system(), 'Uzyto ctrl+v');
    // The page's own filter, seen from key events the page receives (the
    // Ctrl+C among them is logged too).
    const prevented = await k.execute(`
      const press = (key, mods) => {
        const e = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...mods });
        document.body.dispatchEvent(e);
        return e.defaultPrevented;
      };
      return [press('F5', {}), press('r', { ctrlKey: true }), press('r', { metaKey: true }),
              press('R', { ctrlKey: true }), press('c', { ctrlKey: true })];`);
    assert.deepEqual(prevented, [true, true, true, false, false]);

    // Real key presses: the page is not reloaded, and each copy/paste adds one line.
    await k.execute('window.__page1Marker = "still here";');
    for (const keys of ['F5', 'ctrl+r', 'super+r', 'ctrl+c', 'ctrl+v']) {
      await k.desktop.x('xdotool', ['key', '--clearmodifiers', keys]);
    }
    await waitFor(() => logCount(system(), 'Uzyto ctrl+c') === copies + 2 && logCount(system(), 'Uzyto ctrl+v') === pastes + 1,
      10000, 'copy and paste were not logged once each');
    await sleep(500);
    assert.equal(await k.execute('return window.__page1Marker;'), 'still here');
  });

  test('start-up empties the clipboard and logs it', async () => {
    const cleared = () => logCount(k.readLog('system'), 'Wyczyszczono schowek (navigator)');
    const clipboard = async () => (await k.desktop.x('xclip', ['-o', '-selection', 'clipboard'], { check: false })).stdout;
    const before = cleared();
    // another program owns the clipboard with some text until someone else takes it
    const owner = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-i'], { env: k.desktop.env, stdio: ['pipe', 'ignore', 'ignore'] });
    owner.on('error', () => {});
    track.pid(owner.pid);
    owner.stdin.end('notatki z kieszeni');
    try {
      await waitFor(async () => (await clipboard()) === 'notatki z kieszeni', 5000, 'the clipboard does not hold the text');
      await k.launch();
      await waitForChecksScreen(k);
      await waitFor(() => cleared() === before + 1, 10000, 'no clipboard line');
      assert.equal(await clipboard(), '');
    } finally {
      await stopProcess(owner.pid);
      untrack.pid(owner.pid);
    }
  });
});

describe('lock mode', () => {
  let k;
  before(async () => { k = await Kestrio.start({ config: { blokapp: 1 } }); });
  after(async () => { await k?.stop(); });

  test('a locked copy shows only the administrator panel, and only when blokapp is 1', async () => {
    // Not locked yet: the checks screen.
    await waitForChecksScreen(k);
    await k.invoke('clear_exam_lock');
    await k.invoke('mark_exam_as_started');
    assert.equal(await k.invoke('check_exam_status'), true);

    await k.launch();
    await waitForElement(k, 'admin-pass');
    await sleep(1500);
    const screen = await k.execute(`return {
      admin: document.querySelectorAll('.admin-panel').length,
      checks: document.getElementById('status-box') !== null || document.getElementById('status-check-overlay') !== null,
      heading: document.querySelector('.admin-panel h2').textContent };`);
    assert.deepEqual(screen, { admin: 1, checks: false, heading: 'Program zablokowany' });
    assert.equal(logCount(k.readLog('system'), '[INFO] Tryb bez blokady aplikacji (Blokapp=0)'), 0);

    // Lock mode comes from blokapp alone: 2 leaves it off, and the locked copy starts normally.
    k.writeFile('kestrio.config.json', JSON.stringify({ blokapp: 2 }));
    await k.launch();
    await waitForChecksScreen(k);
    assert.equal(await k.execute('return document.querySelector(".admin-panel") === null;'), true);
    assert.equal(logCount(k.readLog('system'), '[INFO] Tryb bez blokady aplikacji (Blokapp=0)'), 1);
  });
});
