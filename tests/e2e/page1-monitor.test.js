// The foreign-window monitor in the real program. Test windows are brought to
// the front for real: the host's foreground query sees them, and the program
// tells the page that it lost and regained the front (its window holds the
// keyboard of the whole desktop, so the toolkit itself never sees it lose focus).
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Kestrio } from './lib/kestrio.js';
import { run, sleep, waitFor } from './lib/processes.js';
import {
  activateWindow, activeWindowTitle, click, clickToExit, enterCode, foreignWindowWarnings, hasElement, startWindow,
  waitForChecksScreen, waitForElement,
} from './page1-page.js';

const SHORT_DELAY = 1500;

describe('foreign-window monitor', () => {
  let k;
  let kestrioWindow;
  const windows = [];
  before(async () => {
    k = await Kestrio.start();
    kestrioWindow = await k.windowId();
  });
  after(async () => {
    for (const w of windows) await w.stop();
    await k?.stop();
  });

  // Brings the window of `program` to the front; the program tells the page it lost the focus.
  async function leaveTo(w) {
    const id = await k.desktop.findWindow(w.title);
    await activateWindow(k, id);
    assert.equal(await activeWindowTitle(k), w.title);
  }
  async function comeBack() {
    await activateWindow(k, kestrioWindow);
  }
  function open(title, options) {
    const w = startWindow(k, title, options);
    w.title = title;
    windows.push(w);
    return w;
  }
  const setDelay = (ms) => k.execute('window.__kestrioTestSettings = arguments[0];', ms === null ? undefined : { foreignWindowDelayMs: ms });

  test('with monitoring off (the start-up screens) nothing is shown', async () => {
    await waitForChecksScreen(k);
    await setDelay(SHORT_DELAY);
    const foreign = open('obce okno');
    await k.desktop.findWindow(foreign.title);
    await leaveTo(foreign);
    await sleep(SHORT_DELAY + 1500);
    assert.deepEqual(await foreignWindowWarnings(k), []);
    await comeBack();
  });

  test('in the editor: allowed programs and a quick return show nothing', async () => {
    // The checks gate is not what is tested here.
    await k.execute('document.getElementById("continue-btn").disabled = false;');
    await click(k, 'continue-btn');
    await enterCode(k, 'MON1');
    await setDelay(SHORT_DELAY);

    const ignored = [open('konsola', { as: 'cmd.exe' }), open('ping', { as: 'PING.EXE' })];
    for (const w of ignored) await k.desktop.findWindow(w.title);
    for (const w of ignored) {
      await leaveTo(w);
      await sleep(SHORT_DELAY + 1000);
      assert.deepEqual(await foreignWindowWarnings(k), [], w.title);
    }
    await comeBack();

    // Bringing a window to the front and back takes the desktop a while on a
    // busy machine: the quick return gets a delay that leaves room for that.
    const quickDelay = 5000;
    await setDelay(quickDelay);
    const foreign = windows[0];
    await leaveTo(foreign);
    await sleep(500);
    await comeBack();
    await sleep(quickDelay + 1000);
    assert.deepEqual(await foreignWindowWarnings(k), []);
  });

  test('a foreign program in front for ten seconds stops the examination with its path shown', async () => {
    await setDelay(null);
    const foreign = windows[0];
    const started = Date.now();
    await leaveTo(foreign);
    await sleep(9000 - (Date.now() - started));
    assert.deepEqual(await foreignWindowWarnings(k), [], 'nothing before ten seconds');
    await waitFor(async () => (await foreignWindowWarnings(k)).length === 1, 4000, 'no warning after ten seconds');
    const lines = (await foreignWindowWarnings(k))[0].split('\n').map((l) => l.trim()).filter(Boolean);
    assert.deepEqual(lines, [
      '⚠️ OSTRZEŻENIE BEZPIECZEŃSTWA ⚠️',
      'Wykryto uruchomienie obcej aplikacji!',
      'Aktywna aplikacja: /usr/bin/xlogo',
      'Egzamin został przerwany. Wezwij osobę z komisji.',
      'Zamknij program',
    ]);
    await comeBack();
  });

  test('a forbidden application during the examination: both logs, one overlay, the button ends the program', async () => {
    await k.frameworkCall('event.emit', { event: 'blocked-app-running', payload: 'Gra' });
    await waitForElement(k, 'security-warning-close');
    await waitFor(() => k.readLog('user').includes(' | Wykryto uruchomioną niedozwoloną aplikację: Gra\n'), 5000, 'no user log line');
    assert.ok(k.readLog('system').includes(' | [SECURITY] Host kestrio watchdog wykrył niedozwoloną aplikację: Gra\n'));
    assert.equal(await k.execute('return document.querySelectorAll("#security-warning-close").length;'), 1);
    assert.equal(await hasElement(k, 'external-warning-close'), true, 'the earlier warning stays');
    assert.equal(await clickToExit(k, 'security-warning-close'), 0);
  });
});

// The window manager names the window that takes the front only once it has
// handled the change, and may say first that no window is active (openbox
// does between the focus leaving one window and reaching the next; on a busy
// machine that can last). The program tells the page that it lost the front
// as soon as its window is no longer the active one; the front it finds then
// is none, and the window named later must still be reported.
describe('foreign-window monitor: a window named in front only after the page lost it', () => {
  let k;
  let setActive;
  let foreign;
  before(async () => {
    k = await Kestrio.start();
    setActive = path.join(k.desktop.dir, 'set-active-window');
    await run('cc', ['-O1', '-o', setActive, path.join(import.meta.dirname, 'lib', 'set-active-window.c'), '-lX11']);
  });
  after(async () => {
    await foreign?.stop();
    await k?.stop();
  });

  test('no window active when the front is lost, the foreign one named later: its warning', async () => {
    await waitForChecksScreen(k);
    await k.execute('document.getElementById("continue-btn").disabled = false;');
    await click(k, 'continue-btn');
    await enterCode(k, 'MON2');
    const delay = 1000;
    await k.execute('window.__kestrioTestSettings = arguments[0];', { foreignWindowDelayMs: delay });
    // What the page is told about the front, from here on.
    await k.execute(`window.__front = [];
      window.addEventListener('blur', () => window.__front.push('lost'));
      window.addEventListener('focus', () => window.__front.push('back'));`);
    const told = () => k.execute('return window.__front;');
    foreign = startWindow(k, 'obce okno');
    const id = await k.desktop.findWindow('obce okno');
    // The window manager may give a new window the front: the program's window first takes it back.
    await activateWindow(k, await k.windowId());
    assert.equal(await activeWindowTitle(k), 'kestrio');
    await waitFor(async () => (await told()).at(-1) !== 'lost', 5000, 'the page was not told that it has the front again');
    const earlier = (await told()).length;

    await k.desktop.x(setActive, ['0']);
    await waitFor(async () => (await told()).length === earlier + 1, 5000, 'the page was not told that it lost the front');
    // The host answers one command after another: this answer comes after the
    // monitor's own look at the front, which found none as well.
    await assert.rejects(k.invoke('check_active_window'), { message: 'Błąd pobierania aktywnego okna' });

    await activateWindow(k, id);
    assert.equal(await activeWindowTitle(k), 'obce okno');
    // The monitor's wait, and a little more for it to look again.
    await waitFor(async () => (await foreignWindowWarnings(k)).length === 1, delay + 5000, 'no foreign-window warning');
    assert.match((await foreignWindowWarnings(k))[0], /Aktywna aplikacja: \/usr\/bin\/xlogo\n/);
    assert.deepEqual((await told()).slice(earlier), ['lost'], 'the front was lost once, and not given back');
  });
});
