// Finishing without going through: an empty sheet still gives a PDF, "← Wróć do
// edycji" on the question and on the preview both lead back to writing.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Kestrio } from './lib/kestrio.js';
import { waitFor } from './lib/processes.js';
import { click, reachEditor, setSheet, visible, waitForId } from './page2-helpers.js';

const gone = (k, id) => waitFor(async () => !(await visible(k, id)), 10000, `#${id} goes`);

describe('finishing, and going back to writing', () => {
  let k;
  before(async () => {
    k = await Kestrio.start({ drive: 'media' });
    await reachEditor(k, 'PUSTY1');
  });
  after(async () => { await k?.stop(); });

  test('"NIE" on the question: no PDF, the candidate goes on writing', async () => {
    await setSheet(k, '<div>tekst</div>', [[0, 0], 1]);
    await click(k, 'save-pdf-btn');
    await click(k, 'confirm-no');
    await gone(k, 'confirm-no');
    assert.equal(fs.existsSync(path.join(k.drive, 'praca', 'moj-egzamin-PUSTY1.pdf')), false);
    await waitFor(() => /\[UI\] Użytkownik kliknął 'NIE' w potwierdeniu zakańczenia/.test(k.readLog('sys')), 5000, 'the NIE line');
  });

  test('an empty sheet: no last copy, a warning line, and still a PDF and its preview; back to editing from there', async () => {
    await setSheet(k, '', null);
    await click(k, 'save-pdf-btn');
    await waitForId(k, 'confirm-yes');
    assert.match(k.readLog('sys'), /\[PDF\]\[WARN\] Nie udało się utworzyć kopii przy kliknięciu 'Podgląd PDF'/);
    await click(k, 'confirm-yes');
    await waitForId(k, 'pdf-preview-iframe', 60000);
    assert.ok(fs.existsSync(path.join(k.drive, 'praca', 'moj-egzamin-PUSTY1.pdf')));
    assert.equal(await k.execute('return document.getElementById("save-pdf-btn").disabled'), false);

    await click(k, 'pdf-back-btn');
    await gone(k, 'pdf-preview-iframe');
    await waitFor(() => k.readLog('user').includes('Podglad PDF: wrocono do edycji'), 5000, 'the user-log line');
    assert.equal(k.exitCode(), null, 'the examination goes on');
    assert.equal(await visible(k, 'editor-container'), true);
  });
});
