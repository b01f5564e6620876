// The forbidden-application monitor in the real program: a window of a
// forbidden program is reported to the page once, only in examination mode.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { after, before, describe, test } from 'node:test';

import { Kestrio } from './lib/kestrio.js';
import { sleep, waitFor } from './lib/processes.js';
import { recordBlockedApps } from './page1-page.js';

const CONFIG_LINE = '[CONFIG] Użyty plik konfiguracyjny: ';
const lines = (log, message) => log.split('\n').filter((l) => l.endsWith(' | ' + message)).length;
const occurrences = (text, part) => text.split(part).length - 1;

describe('forbidden-application monitor', () => {
  let k;
  const windows = [];

  before(async () => {
    k = await Kestrio.start({
      config: {
        blocked_apps: [
          { name: 'Komunikator', title_contains: ['teams'] },
          { name: 'Zoom', process_contains: ['zoom.exe'], title_contains: ['zoom'] },
        ],
      },
    });
    // Record every event the host sends under this name.
    await recordBlockedApps(k);
  });
  after(async () => {
    for (const w of windows) w.kill();
    await k?.stop();
  });

  const openWindow = async (title) => {
    windows.push(spawn('xmessage', ['-title', title, title], { env: k.desktop.env, stdio: 'ignore' }));
    await waitFor(async () => (await k.desktop.clientWindows()).some((w) => w.title === title), 30000,
      `the window "${title}" is managed`);
  };
  const events = () => k.execute('return window.__blocked;');
  // Each check reads the configuration, which the program announces on its output.
  const checks = () => occurrences(k.output(), CONFIG_LINE);

  test('with examination mode off nothing is looked up', async () => {
    await openWindow('Zoom Meeting');
    await sleep(500);
    const before = checks();
    await sleep(3000);
    assert.equal(checks(), before, 'no check read the configuration');
    assert.deepEqual(await events(), []);
    assert.doesNotMatch(await k.readLog('sys'), /\[SECURITY\]/);
  });

  test('in examination mode the window is reported within 3 s, exactly once, and the monitor ends', async () => {
    const start = Date.now();
    await k.invoke('set_exam_mode', { enabled: true });
    await waitFor(async () => (await events()).length > 0, 3000, 'the event arrives within 3 s');
    assert.ok(Date.now() - start <= 3000);
    await sleep(2500);
    assert.deepEqual(await events(), ['Zoom']);

    const sys = await k.readLog('sys');
    assert.equal(lines(sys, '[SECURITY] ✗ Wykryto uruchomioną niedozwoloną aplikację: Zoom'), 1);
    assert.equal(lines(sys, '[INFO] Monitoring niedozwolonych aplikacji zakończony po wykryciu naruszenia.'), 1);
    assert.equal(lines(await k.readLog('user'), 'Wykryto uruchomioną niedozwoloną aplikację: Zoom'), 1);
    assert.ok(sys.indexOf('[SECURITY] ✗ Wykryto') < sys.indexOf('[INFO] Monitoring niedozwolonych aplikacji zakończony'));

    // A second forbidden program later: the monitor has ended.
    const after = checks();
    await openWindow('Microsoft Teams');
    await sleep(4500);
    assert.deepEqual(await events(), ['Zoom']);
    assert.equal(checks(), after, 'no check ran after the violation');
    assert.doesNotMatch(await k.readLog('sys'), /Komunikator/);
  });
});
