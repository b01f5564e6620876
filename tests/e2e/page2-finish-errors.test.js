// Finishing's error paths in the real program: the first save refused (both
// targets are folders in the way) and the PDF build failing (today's user log,
// which the PDF's closing section carries, no longer valid UTF-8). Each gives
// its error toast and log lines and no preview; the candidate is back at
// writing with the button usable, and foreign-window monitoring, off while the
// PDF was made, is on again.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, describe, test } from 'node:test';

import { Kestrio } from './lib/kestrio.js';
import { waitFor } from './lib/processes.js';
import { startWindow, activateWindow } from './page1-page.js';
import { click, reachEditor, setSheet, visible, waitForId } from './page2-helpers.js';

const toasts = (k) => k.execute('return [...document.querySelectorAll(".kes-toast")].map((t) => t.textContent)');
const warnings = (k) => k.execute('return document.querySelectorAll("#external-warning-close").length');

const CASES = [
  {
    what: 'the first save refused',
    code: 'ZAPIS3',
    spoil(k) {
      for (const folder of [path.join(k.drive, 'praca'), k.desktop.downloads]) {
        fs.mkdirSync(path.join(folder, 'moj-egzamin-ZAPIS3.pdf', 'zajete'), { recursive: true });
      }
    },
    toast: /^Błąd zapisu PDF: ([\s\S]+)$/,
    lines: (text) => ({
      sys: [`[PDF] ✗ Błąd podczas zapisu PDF: ${text}`, `[PDF] Błąd przy save_pdf_to_app_folder: ${text}`],
      user: [`Blad zapisu PDF: ${text}`],
    }),
  },
  {
    what: 'the PDF build failing',
    code: 'BUDOWA4',
    spoil(k) {
      const [log] = fs.readdirSync(path.join(k.drive, 'app_log')).filter((name) => name.startsWith('kestrio_'));
      fs.appendFileSync(path.join(k.drive, 'app_log', log), Buffer.from([0xff, 0x0a]));
    },
    toast: /^(Wystąpił błąd podczas zapisu PDF\. Sprawdź logi\.)$/,
    lines: () => {
      const message = 'stream did not contain valid UTF-8';
      return {
        sys: [`[PDF] ✗ Błąd podczas generowania PDF: ${message}`, `[PDF] Błąd podczas generowania/zapisu: ${message}`],
        user: [`Blad generowania PDF: ${message}`],
      };
    },
  },
];

describe('finishing when the PDF cannot be stored or built', () => {
  let k;
  let foreign;
  afterEach(async () => {
    await foreign?.stop();
    foreign = null;
    await k?.stop();
    k = null;
  });

  for (const c of CASES) {
    test(`${c.what}: the toast and lines, no preview, the button and monitoring back`, async () => {
      k = await Kestrio.start({ drive: 'media' });
      await reachEditor(k, c.code);
      await setSheet(k, '<div>praca</div>', [[0, 0], 0]);
      c.spoil(k);
      await click(k, 'save-pdf-btn');
      await click(k, 'confirm-yes');
      const toast = await waitFor(async () => (await toasts(k)).find((t) => c.toast.test(t)), 60000, 'no error toast');
      const { sys, user } = c.lines(c.toast.exec(toast)[1]);
      const logs = { sys: k.readLog('sys'), user: k.readLog('user') };
      for (const line of sys) assert.ok(logs.sys.includes(` | ${line}\n`), `system log: ${line}`);
      for (const line of user) assert.ok(logs.user.includes(` | ${line}\n`), `user log: ${line}`);
      assert.doesNotMatch(logs.sys, /PDF zapisany pomyślnie/);
      assert.equal(await visible(k, 'pdf-preview-iframe'), false, 'no preview');
      assert.equal(await k.execute('return document.body.innerText.includes("Proszę czekaj, trwa zapisywanie")'), false, 'the wait overlay is gone');
      assert.equal(await k.execute('return document.getElementById("save-pdf-btn").disabled'), false);

      // the button starts finishing again
      await click(k, 'save-pdf-btn');
      await click(k, 'confirm-no');
      await waitFor(async () => !(await visible(k, 'confirm-no')), 5000, 'the question goes');

      // monitoring: a foreign program in front is reported
      await k.execute('window.__kestrioTestSettings = { foreignWindowDelayMs: 1000 };');
      foreign = startWindow(k, 'obcy program');
      await activateWindow(k, await k.desktop.findWindow('obcy program'));
      await waitFor(async () => (await warnings(k)) === 1, 15000, 'no foreign-window warning');
    });
  }
});
