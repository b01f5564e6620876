// The start-up checks screen and the identity screens in the real program,
// with the executable on a drive under /media/.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { Kestrio } from './lib/kestrio.js';
import { sleep, waitFor } from './lib/processes.js';
import {
  click, clearField, clickToExit, hasElement, isDisabled, startWindow, textOf, typeInto, waitForChecksScreen, waitForElement,
} from './page1-page.js';

const TITLE = '<b>Notatki</b> & <i>x</i>';

const items = (k) => k.execute(`
  return [...document.querySelectorAll('.status-list li')].map((li) => [li.id, li.firstChild.textContent, li.lastChild.textContent]);`);
const overrideShown = (k) =>
  k.execute('return getComputedStyle(document.getElementById("override-container")).display !== "none";');

describe('start-up checks and identity', () => {
  let k;
  let windows = [];
  before(async () => { k = await Kestrio.start({ drive: 'media' }); });
  after(async () => {
    for (const w of windows) await w.stop();
    await k?.stop();
  });

  test('the drive under /media/ passes; listed programs are shown as text; the override shows only while enabled', async () => {
    await waitForChecksScreen(k);
    const first = await items(k);
    assert.deepEqual(first.map(([id]) => id),
      ['usb-status', 'power-status', 'admin-status', 'display-scale-status', 'autoplay-status', 'open-programs-status']);
    assert.deepEqual(first[0], ['usb-status', '✔', 'Aplikacja uruchomiona z pendrive']);
    assert.match(first[3][2], /^Skalowanie ekranu \(wymagane 100%\) - obecnie: {2}[\d.?]+% \(DPI [\d?]+\)$/);
    assert.equal(await hasElement(k, 'admin-shortcut'), true);
    assert.equal(await overrideShown(k), false, 'no override enabled yet');

    // A user program, and two console windows that are not listed.
    const editor = startWindow(k, TITLE);
    const consoles = [startWindow(k, 'x', { as: 'cmd' }), startWindow(k, 'Wiersz polecenia - ping')];
    windows.push(editor, ...consoles);
    await k.desktop.findWindow(TITLE);
    await k.desktop.findWindow('Wiersz polecenia - ping');
    await k.invoke('enable_restart_override');
    await k.launch();
    await waitForChecksScreen(k);

    const shown = await items(k);
    assert.deepEqual(shown[5], ['open-programs-status', '✘', 'Otwarte programy użytkownika: 1']);
    const lines = await k.execute('return [...document.getElementById("open-programs-list").children].map((e) => e.textContent);');
    assert.deepEqual(lines, [`• PID ${editor.pid} — xlogo.exe — ${TITLE}`]);
    assert.equal(await k.execute('return document.querySelector("#status-box b") === null;'), true, 'the title made no markup');
    assert.equal(await hasElement(k, 'close-listed-programs-btn'), true);

    // Not every check passed, the override is on: the box shows and the continue rule follows it.
    assert.equal(await overrideShown(k), true);
    assert.equal(await isDisabled(k, 'continue-btn'), true);
    await click(k, 'override-check');
    assert.equal(await isDisabled(k, 'continue-btn'), false);
    await click(k, 'override-check');
    assert.equal(await isDisabled(k, 'continue-btn'), true);
  });

  test('"Zamknij wymienione aplikacje" ends the listed programs and checks again', async () => {
    const [editor] = windows;
    // Two minutes from now, however long the first start took: the new build of the screen asks again.
    await k.invoke('enable_restart_override');
    await click(k, 'close-listed-programs-btn');
    await waitFor(async () => !(await hasElement(k, 'close-listed-programs-btn')) && (await hasElement(k, 'status-box')),
      20000, 'the checks were not run again');
    assert.equal(await overrideShown(k), true, 'the screen built again shows the override box');
    await waitFor(() => !editor.alive(), 5000, 'the listed program still runs');
    assert.equal(windows[1].alive() && windows[2].alive(), true, 'the consoles were not listed, so not closed');
    assert.equal((await items(k))[5][2], 'Otwarte programy użytkownika - brak');
    assert.ok(k.readLog('system').includes(' | [status] Zamknięto aplikacje z listy statusu (PID): 1\n'), k.readLog('system'));
    assert.ok(k.readLog('user').includes(' | Zamknieto aplikacje z listy statusu: 1\n'));
  });

  test('the identity code needs three characters after trimming; changing it starts over', async () => {
    // Still failing checks (no mains on a test machine, or the consoles' own
    // reasons): the override lets the candidate on.
    if (await isDisabled(k, 'continue-btn')) await click(k, 'override-check');
    await click(k, 'continue-btn');
    await waitForElement(k, 'identity-input');
    assert.equal(await isDisabled(k, 'identity-btn'), true);
    await typeInto(k, 'identity-input', ' ab ');
    assert.equal(await isDisabled(k, 'identity-btn'), true);
    await clearField(k, 'identity-input');
    await typeInto(k, 'identity-input', ' abc ');
    assert.equal(await k.execute('return document.getElementById("identity-input").value;'), ' abc ');
    assert.equal(await isDisabled(k, 'identity-btn'), false);
    await click(k, 'identity-btn');
    await waitForElement(k, 'confirm-identity-box');
    assert.equal(await textOf(k, 'confirm-identity-code'), 'abc');

    await click(k, 'edit-identity-btn');
    await waitForElement(k, 'identity-input');
    assert.equal(await k.execute('return document.getElementById("identity-input").value;'), '');
    assert.equal(await isDisabled(k, 'identity-btn'), true);
  });

  test('starting the examination stores the code, records the lock, clears the override and opens the editor', async () => {
    const code = '<K&1>';
    await k.invoke('clear_exam_lock');
    await k.invoke('enable_restart_override');
    await typeInto(k, 'identity-input', code);
    await click(k, 'identity-btn');
    await waitForElement(k, 'confirm-identity-box');
    assert.equal(await textOf(k, 'confirm-identity-code'), code);
    assert.equal(await k.execute('return document.querySelector("#confirm-identity-box k") === null;'), true);

    await click(k, 'confirm-continue-btn');
    await waitForElement(k, 'editor-container', 20000);
    assert.equal(await k.execute('return localStorage.getItem("examUserId");'), code);
    assert.equal(await hasElement(k, 'exam-wait-overlay'), false);
    assert.equal(await k.invoke('check_exam_status'), true);
    assert.equal(await k.invoke('check_restart_override_enabled'), false);
    const system = k.readLog('system');
    for (const line of ['Kod z koperty: <K&1>', '[frontend] Ustawiono blokadę egzaminu - identyfikator: <K&1>',
      '[frontend] Usunięto flagę restart override po potwierdzeniu identyfikatora']) {
      assert.ok(system.includes(' | ' + line + '\n'), line);
    }
    assert.ok(k.readLog('user').includes(' | Zapisano blokade przed ponownym uruchomieniem programu\n'));
  });

  test('"✕ Zamknij i popraw" clears the lock and ends the program', async () => {
    await k.launch();
    await waitForChecksScreen(k);
    // blokapp is off, so the locked copy shows the checks screen
    assert.equal(await k.invoke('check_exam_status'), true);
    assert.equal(await clickToExit(k, 'exit-btn'), 0);
    const user = k.readLog('user');
    assert.ok(user.includes(' | Zamknieto aplikacje na etapie sprawdzania status kontroli\n'));
    assert.ok(k.readLog('system').includes(
      ' | [frontend] Wyczyszczono blokadę egzaminu z planszy Status Kontroli - klawisz Zamknij i popraw\n'));
    await k.launch();
    await sleep(200);
    assert.equal(await k.invoke('check_exam_status'), false);
  });
});
