// A forbidden application reported by the host: one security overlay, its
// message shown as text, and its button ends the program.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { Kestrio } from './lib/kestrio.js';
import { waitFor } from './lib/processes.js';
import { clickToExit, waitForChecksScreen, waitForElement } from './page1-page.js';

const overlayTexts = (k) => k.execute(`
  return [...document.querySelectorAll('#security-warning-close')].map((b) => b.parentElement.innerText);`);

describe('blocked-app-running', () => {
  let k;
  before(async () => {
    k = await Kestrio.start();
    await waitForChecksScreen(k);
  });
  after(async () => { await k?.stop(); });

  test('two reports show one overlay naming the first; its button ends the program', async () => {
    // The host's event, sent the way the framework delivers every event.
    await k.frameworkCall('event.emit', { event: 'blocked-app-running', payload: '<b>Gra</b> & <i>co</i>' });
    await waitForElement(k, 'security-warning-close');
    await k.frameworkCall('event.emit', { event: 'blocked-app-running', payload: '' });
    await new Promise((resolve) => setTimeout(resolve, 500));
    const texts = await overlayTexts(k);
    assert.equal(texts.length, 1);
    const lines = texts[0].split('\n').map((l) => l.trim()).filter(Boolean);
    assert.deepEqual(lines, [
      '⚠️ OSTRZEŻENIE BEZPIECZEŃSTWA ⚠️',
      'Wykryto uruchomioną niedozwoloną aplikację: <b>Gra</b> & <i>co</i>!',
      'Egzamin został przerwany. Wezwij osobę z komisji.',
      'Zamknij program',
    ]);
    assert.equal(await k.execute('return document.querySelector("b, i") === null;'), true, 'no markup was made');
    const cover = await k.execute(`
      const o = document.getElementById('security-warning-close').parentElement.parentElement;
      const s = getComputedStyle(o);
      return [s.position, s.zIndex, s.backgroundColor, o.getBoundingClientRect().width === innerWidth];`);
    assert.deepEqual(cover, ['fixed', '999999', 'rgba(255, 0, 0, 0.95)', true]);

    assert.equal(await clickToExit(k, 'security-warning-close'), 0);
  });

  test('an empty report names "Niedozwolona aplikacja"', async () => {
    await k.launch();
    await waitForChecksScreen(k);
    await k.frameworkCall('event.emit', { event: 'blocked-app-running', payload: '' });
    await waitForElement(k, 'security-warning-close');
    await waitFor(async () => (await overlayTexts(k))[0]?.includes(
      'Wykryto uruchomioną niedozwoloną aplikację: Niedozwolona aplikacja!'), 5000, 'no fallback name');
  });
});
