// Buttons pressed twice in the real program. The presses come in one task of
// the page, so the second always arrives before the first press's work (a host
// call) has answered, the worst case of a double click: "Zapisz i zakończ"
// gives one last backup and one question, an away button one overlay and one
// line in each log, and "Powrót" one return line in each log.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { Kestrio } from './lib/kestrio.js';
import { sleep, waitFor } from './lib/processes.js';
import { click, reachEditor, setSheet, visible, waitForId } from './page2-helpers.js';

const pressTwice = (k, css) => k.execute('const b = document.querySelector(arguments[0]); b.click(); b.click();', css);
const count = (k, css) => k.execute('return document.querySelectorAll(arguments[0]).length', css);
const lines = (k, log, text) => k.readLog(log).split('\n').filter((line) => line.endsWith(` | ${text}`)).length;

describe('buttons pressed twice', () => {
  let k;
  before(async () => {
    k = await Kestrio.start({ drive: 'media' });
    await reachEditor(k, 'DWA22');
  });
  after(async () => { await k?.stop(); });

  test('"Zapisz i zakończ": one last backup, one question; after "NIE" one press asks again', async () => {
    await setSheet(k, '<div>tekst</div>', [[0, 0], 0]);
    const backups = () => k.readLog('sys').split('\n').filter((l) => l.includes(' | Zapisano kopię zapasową: DWA22_')).length;
    const before = backups();
    await pressTwice(k, '#save-pdf-btn');
    await waitForId(k, 'confirm-yes');
    await waitFor(() => backups() > before, 10000, 'the last backup');
    await sleep(1500); // time for a second backup and question, were there any
    assert.equal(await count(k, '#confirm-yes'), 1, 'one question');
    assert.equal(backups() - before, 1, 'one last backup');
    assert.equal(lines(k, 'sys', "[UI] Użytkownik kliknął button 'Zapisz i zakończ'"), 1);
    assert.equal(lines(k, 'sys', "[PDF] Utworzono kopię zapasową przy kliknięciu 'Podgląd PDF'"), 1);

    await click(k, 'confirm-no');
    await waitFor(async () => !(await visible(k, 'confirm-no')), 5000, 'the question goes');
    await click(k, 'save-pdf-btn');
    await waitForId(k, 'confirm-yes');
    await waitFor(() => lines(k, 'sys', "[UI] Użytkownik kliknął button 'Zapisz i zakończ'") === 2, 10000, 'the line for the second press');
    await click(k, 'confirm-no');
    await waitFor(async () => !(await visible(k, 'confirm-no')), 5000, 'the question goes');
  });

  test('the away buttons: one overlay and one line each way, and the other button works after the return', async () => {
    for (const [button, leaving, back] of [
      ['wc-btn', 'Opuszczenie sali egzaminacyjnej', 'Powrót na salę egzaminacyjną'],
      ['sip-btn', 'Opuszczenie stanowiska', 'Powrót na stanowisko'],
    ]) {
      await pressTwice(k, `#${button}`);
      await waitForId(k, 'return-btn');
      await waitFor(() => lines(k, 'sys', leaving) > 0 && lines(k, 'user', leaving) > 0, 10000, `${button}: the lines for leaving`);
      await sleep(1000);
      assert.equal(await count(k, '.kes-away-overlay'), 1, `${button}: one overlay`);
      for (const log of ['sys', 'user']) assert.equal(lines(k, log, leaving), 1, `${button}: ${log} log "${leaving}"`);

      await pressTwice(k, '#return-btn');
      await waitFor(async () => (await count(k, '.kes-away-overlay')) === 0, 5000, `${button}: the overlay goes`);
      await waitFor(() => lines(k, 'sys', back) > 0 && lines(k, 'user', back) > 0, 10000, `${button}: the lines for the return`);
      await sleep(500);
      for (const log of ['sys', 'user']) assert.equal(lines(k, log, back), 1, `${button}: ${log} log "${back}"`);
    }
  });
});
