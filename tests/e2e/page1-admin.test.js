// The administrator panel in the real program: the password, the maintenance
// actions behind the page's own yes/no dialog, and the log viewer.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Kestrio } from './lib/kestrio.js';
import { waitFor } from './lib/processes.js';
import {
  click, clickToExit, clearField, hasElement, textOf, typeInto, waitForChecksScreen, waitForElement,
} from './page1-page.js';

const PASSWORD = 'Tajne Hasło-1';
const UNLOCKED = 'Program został odblokowany. Zamknij i uruchom ponownie!';

const result = (k) => k.execute(`
  const e = document.getElementById('admin-unlock-result');
  return [e.textContent, getComputedStyle(e).color];`);

async function answerDialog(k, yes) {
  await waitForElement(k, 'page-dialog-yes');
  const question = await k.execute('return document.querySelector(".page-dialog-question").textContent;');
  await click(k, yes ? 'page-dialog-yes' : 'page-dialog-no');
  await waitFor(async () => !(await hasElement(k, 'page-dialog-yes')), 5000, 'the dialog stayed');
  return question;
}

describe('administrator panel', () => {
  let k;
  const backup = 'backup/AB123_2025-01-01_10-00-00.json';
  before(async () => {
    k = await Kestrio.start({ config: { admin_password: PASSWORD }, files: { [backup]: '[]' } });
    await waitForChecksScreen(k);
  });
  after(async () => { await k?.stop(); });

  test('the "A" button opens the panel; a wrong password never unlocks it', async () => {
    await click(k, 'admin-shortcut');
    await waitForElement(k, 'admin-pass');
    assert.equal(await k.execute('return document.querySelector(".admin-panel h2").textContent;'), 'Program zablokowany');
    assert.equal(await hasElement(k, 'status-box'), false);
    await waitFor(async () => (await textOf(k, 'admin-log-area')) !== 'Wczytywanie loga...', 10000, 'the viewer was not filled');

    for (const wrong of ['', 'tajne hasło-1', PASSWORD + ' ']) {
      await clearField(k, 'admin-pass');
      if (wrong) await typeInto(k, 'admin-pass', wrong);
      await click(k, 'admin-unlock-btn');
      await waitFor(async () => (await result(k))[0] === 'Błędne hasło!', 5000, `no failure for "${wrong}"`);
      assert.deepEqual(await result(k), ['Błędne hasło!', 'rgb(238, 51, 51)']);
      assert.equal(await hasElement(k, 'admin-maintenance'), false);
      await k.execute('document.getElementById("admin-unlock-result").textContent = "";');
    }
  });

  test('the right password unlocks and shows the maintenance row', async () => {
    await k.invoke('mark_exam_as_started');
    await clearField(k, 'admin-pass');
    await typeInto(k, 'admin-pass', PASSWORD);
    await click(k, 'admin-unlock-btn');
    await waitForElement(k, 'admin-maintenance');
    assert.deepEqual(await result(k), [UNLOCKED, 'rgb(26, 95, 26)']);
    assert.equal(await k.invoke('check_exam_status'), false, 'the lock is gone');
    await waitFor(() => k.readLog('user').includes(' | Admin zalogowal sie do systemu\n'), 5000, 'no user log line');
    const labels = await k.execute('return [...document.querySelectorAll("#admin-maintenance button")].map((b) => b.textContent);');
    assert.deepEqual(labels, ['Wyczyść log', 'Wyczyść kopie bezpieczeństwa', 'Włącz checkbox ponownego uruchomienia']);
  });

  test('a "no" changes nothing; a "yes" clears the backups', async () => {
    const file = path.join(k.drive, backup);
    assert.ok(fs.existsSync(file));
    await click(k, 'admin-clear-backups-btn');
    const question = await answerDialog(k, false);
    assert.equal(question, 'Na pewno usunąć wszystkie kopie bezpieczeństwa z folderu backup?\nOperacji nie można cofnąć.');
    assert.ok(fs.existsSync(file), 'a "no" keeps the backups');
    assert.deepEqual(await result(k), [UNLOCKED, 'rgb(26, 95, 26)']);

    await click(k, 'admin-clear-backups-btn');
    await answerDialog(k, true);
    await waitFor(async () => (await result(k))[0] === 'Wszystkie kopie bezpieczeństwa zostały usunięte.', 5000,
      `no success text: ${(await result(k))[0]}`);
    assert.equal(fs.existsSync(file), false);
    assert.ok(k.readLog('system').includes(' | [admin] Usunięto wszystkie kopie bezpieczeństwa\n'));
  });

  test('the override is enabled only after a "yes"', async () => {
    await k.invoke('clear_restart_override');
    await click(k, 'admin-enable-override-btn');
    const question = await answerDialog(k, false);
    assert.equal(question, [
      'Włączyć checkbox umożliwiający ponowne uruchomienie aplikacji podczas sprawdzania?', '',
      'To pozwoli użytkownikowi przejść dalej pomimo błędów w sprawdzaniu systemu.', '',
      'UWAGA: Flaga będzie aktywna przez 2 minuty lub do momentu podania identyfikatora.'].join('\n'));
    assert.equal(await k.invoke('check_restart_override_enabled'), false);

    await click(k, 'admin-enable-override-btn');
    await answerDialog(k, true);
    await waitFor(async () => (await result(k))[0].startsWith('Checkbox ponownego uruchomienia został włączony'), 5000, 'no success text');
    assert.equal((await result(k))[0],
      'Checkbox ponownego uruchomienia został włączony na 2 minuty. Użytkownik może teraz uruchomić aplikację ponownie.');
    assert.equal(await k.invoke('check_restart_override_enabled'), true);
    await waitFor(() => k.readLog('user').includes(' | Admin wlaczyl checkbox ponownego uruchomienia\n'), 5000, 'no user log line');
    assert.ok(k.readLog('system').includes(' | [admin] Włączono checkbox ponownego uruchomienia (2 min)\n'));
  });

  test('the log viewer reloads, and clearing the log refreshes it', async () => {
    const marker = `page1-marker-${Date.now()}`;
    await k.invoke('log_event', { event: marker });
    assert.equal((await textOf(k, 'admin-log-area')).includes(marker), false);
    await click(k, 'admin-log-reload-btn');
    await waitFor(async () => (await textOf(k, 'admin-log-area')).includes(marker), 5000, 'the reload did not show the new line');

    await click(k, 'admin-clear-log-btn');
    assert.equal(await answerDialog(k, true), 'Na pewno wyczyścić plik loga?\nOperacji nie można cofnąć.');
    await waitFor(async () => (await result(k))[0] === 'Plik loga został wyczyszczony.', 5000, 'no success text');
    const viewer = await textOf(k, 'admin-log-area');
    assert.equal(viewer.includes(marker), false, viewer);
    assert.match(viewer, /\[admin\] Wyczyszczono plik loga/);
  });

  test('"Zamknij program" ends the program', async () => {
    assert.equal(await clickToExit(k, 'admin-exit-btn'), 0);
  });
});
