// Close requests that come while the page is busy with an earlier one: the
// window manager's close (WM_DELETE_WINDOW, as a title bar's button or a
// taskbar's "close" sends it) repeated while the examination PDF is built.
// Each request is an attempt of its own: each leaves its line in the system
// log, and the window stays.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { Kestrio } from './lib/kestrio.js';
import { waitFor } from './lib/processes.js';
import { logCount } from './page1-page.js';
import { click, reachEditor, setSheet, visible, waitForId } from './page2-helpers.js';

const ATTEMPT = 'Próba zamkniecia aplikacji';
const BUILDING = '[PDF] Trwa generowanie i zapis PDF';
const SAVED = '[PDF] ✓ PDF zapisany pomyślnie';

// About ten pages of formatted text, so that the PDF takes a while to build.
function longSheet() {
  const sentence = 'Zgodnie z art. 415 Kodeksu cywilnego, kto z winy swej wyrządził drugiemu szkodę, obowiązany jest do jej naprawienia. ';
  return Array.from({ length: 90 }, (_, i) => (i % 9 === 0
    ? `<h2>Część ${i / 9 + 1}</h2>`
    : `<div>${sentence}<b>Teza ${i}.</b> ${sentence}<i>Uzasadnienie ${i}.</i> ${sentence}</div>`)).join('');
}

describe('close requests while the page is busy', () => {
  let k;
  before(async () => {
    k = await Kestrio.start({ drive: 'media', examReady: true });
    await reachEditor(k, 'ZAMK1', { checksPass: true });
  });
  after(async () => { await k?.stop(); });

  test('five close requests while the PDF is built: five lines, and the window stays', async (t) => {
    const id = await k.windowId();
    const system = () => k.readLog('sys');
    const before = logCount(system(), ATTEMPT);
    await setSheet(k, longSheet(), [[0, 0], 0]);
    await click(k, 'save-pdf-btn');
    await click(k, 'confirm-yes');
    await waitFor(() => system().includes(BUILDING), 30000, 'the PDF build did not start');
    for (let i = 0; i < 5; i += 1) await k.desktop.requestClose(id);
    // Whether the build was still going when the last request went out (it
    // takes seconds, five requests take milliseconds).
    t.diagnostic(`PDF saved before the fifth request: ${system().includes(SAVED)}`);

    await waitForId(k, 'pdf-preview-iframe', 120000);
    // The page logs each request without waiting: give the lines time to come.
    await waitFor(() => logCount(system(), ATTEMPT) >= before + 5, 30000, 'not every close request was logged')
      .catch(() => {});
    assert.equal(logCount(system(), ATTEMPT) - before, 5, 'one line for each of the five requests');
    assert.equal(k.exitCode(), null, 'the program still runs');
    assert.equal(await k.windowId(), id, 'the same window');
    assert.equal(await visible(k, 'pdf-preview-iframe'), true, 'the preview is still shown');
  });
});
