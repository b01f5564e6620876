// The page's web engine ends during the examination (its web process killed
// with SIGKILL, as a crash would end it): one "[ERROR]" line in the system
// log, and the page is loaded again so that its start-up decides what shows:
// the administrator panel with the lock switched on, the checks screen with it
// off; the work stays in its backups. The third end within a minute gets no
// reload: the examination window gives way to the notice that the page cannot
// be shown, the keyboard is free for it, and its button ends the program
// (exit code 1). The page is watched through the test build's probe
// (lib/page-probe.js), since WebDriver deletes its session with the page.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { processTree } from './lib/hostile.js';
import { Kestrio } from './lib/kestrio.js';
import { sleep, waitFor } from './lib/processes.js';
import { PROBE_ENV, probedElements } from './lib/unattended.js';
import { click, reachEditor, setSheet } from './page2-helpers.js';

const RELOAD_LINE = '[ERROR] Proces silnika strony zakończył się (awaria lub zabicie procesu) - strona zostaje wczytana ponownie';
const NOTICE_LINE = '[ERROR] Proces silnika strony zakończył się (awaria lub zabicie procesu) - 3. raz w ciągu 60 s; strony nie '
  + 'wczytano ponownie, pokazano informację o wezwaniu komisji';
const START_LINE = 'Uruchomienie programu';
// The end of the engine and the page's start-up again, under a loaded machine.
const BACK_WITHIN = 15000;

const comm = (pid) => { try { return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim(); } catch { return ''; } };
const webProcesses = (k) => processTree(k.pid).filter((pid) => comm(pid) === 'WebKitWebProces');
const count = (text, line) => text.split('\n').filter((l) => l.endsWith(` | ${line}`)).length;

// Kills every web process of the program (the page's); answers their pids
// and where the program's output stood, so that the page's next state is
// read from what the probe printed after it.
async function killPage(k) {
  const pids = await waitFor(() => { const p = webProcesses(k); return p.length ? p : null; }, 20000, 'no web process');
  const mark = k.output().length;
  for (const pid of pids) process.kill(pid, 'SIGKILL');
  return { pids, mark, at: Date.now() };
}

// Waits for the element in the page loaded after the kill; answers the time it took.
async function pageBackWith(k, kill, id) {
  await waitFor(() => probedElements(k.output().slice(kill.mark))[id], BACK_WITHIN,
    `#${id} did not show after the kill:\n${k.output().slice(kill.mark).slice(-2000)}`);
  assert.ok(webProcesses(k).every((pid) => !kill.pids.includes(pid)), 'a new web process serves the page');
  return Date.now() - kill.at;
}

// The newest backup file on the drive that holds `text`.
const backupWith = (k, text) => {
  const dir = path.join(k.drive, 'backup');
  return fs.existsSync(dir) && fs.readdirSync(dir).find((name) => fs.readFileSync(path.join(dir, name), 'utf8').includes(text));
};

describe('the engine ends with the lock switched on', () => {
  let k;
  before(async () => {
    k = await Kestrio.start({ drive: 'media', examReady: true, config: { blokapp: 1 }, env: PROBE_ENV });
    await reachEditor(k, 'AB123', { checksPass: true });
  });
  after(async () => { await k?.stop(); });

  test('one [ERROR] line, the administrator panel within seconds, the work in its backup', async () => {
    await setSheet(k, '<div>Praca przed awarią silnika.</div>', [[0, 0], 5]);
    await click(k, 'save-copy-btn');
    await waitFor(() => backupWith(k, 'Praca przed awarią silnika.'), 15000, 'the manual copy');
    const before = k.readLog('sys');
    const windowId = await k.windowId();

    const kill = await killPage(k);
    const took = await pageBackWith(k, kill, 'admin-pass');
    await waitFor(() => count(k.readLog('sys'), RELOAD_LINE) === 1, 5000, 'the [ERROR] line');
    const log = k.readLog('sys');
    assert.equal(count(log, START_LINE), count(before, START_LINE) + 1, 'the page started again');
    assert.equal(count(log, NOTICE_LINE), 0);
    // The panel comes only once check_exam_status answered through the bridge of the new page.
    assert.ok(!probedElements(k.output().slice(kill.mark))['status-box'], 'never the checks screen');
    assert.ok(took < BACK_WITHIN, `back after ${took} ms`);
    assert.deepEqual((await k.desktop.clientWindows()).map((w) => w.id), [windowId], 'the same window, nothing else');
    assert.ok(backupWith(k, 'Praca przed awarią silnika.'), 'the work is in its backup');
    assert.equal(k.exitCode(), null);
  });
});

describe('the engine ends with the lock switched off, and then again and again', () => {
  let k;
  let windowId;
  before(async () => {
    k = await Kestrio.start({ drive: 'media', examReady: true, config: { blokapp: 0 }, env: PROBE_ENV });
    await reachEditor(k, 'CD456', { checksPass: true });
    windowId = await k.windowId();
  });
  after(async () => { await k?.stop(); });

  let first;
  test('the checks screen again', async () => {
    first = await killPage(k);
    await pageBackWith(k, first, 'status-box');
    await waitFor(() => count(k.readLog('sys'), RELOAD_LINE) === 1, 5000, 'the [ERROR] line');
    assert.equal(count(k.readLog('sys'), '[INFO] Tryb bez blokady aplikacji (Blokapp=0)'), 2, 'the start-up ran again');
  });

  test('the third end within a minute: the notice, no further reload, its button ends the program with 1', async () => {
    const second = await killPage(k);
    await pageBackWith(k, second, 'status-box');
    await waitFor(() => count(k.readLog('sys'), RELOAD_LINE) === 2, 5000, 'the second [ERROR] line');
    const starts = count(k.readLog('sys'), START_LINE);
    const third = await killPage(k);
    assert.ok(third.at - first.at < 60000, `three ends within a minute (${third.at - first.at} ms)`);

    // The examination window gives way to the notice.
    const notice = await waitFor(async () => {
      const shown = await k.desktop.clientWindows();
      return shown.length === 1 && shown[0].id !== windowId ? shown[0] : null;
    }, BACK_WITHIN, 'the notice did not take the window\'s place');
    assert.equal(notice.title, 'kestrio');
    await waitFor(() => count(k.readLog('sys'), NOTICE_LINE) === 1, 5000, 'the notice line');
    const shot = await k.screenshot(path.join(k.desktop.dir, 'engine-notice.png'));
    if (process.env.KESTRIO_E2E_SCREENSHOTS) fs.copyFileSync(shot, path.join(process.env.KESTRIO_E2E_SCREENSHOTS, 'engine-notice.png'));

    // Nothing is loaded again: no web process, no start-up, for a while.
    await sleep(3000);
    assert.deepEqual(webProcesses(k), []);
    const log = k.readLog('sys');
    assert.equal(count(log, START_LINE), starts);
    assert.equal(count(log, RELOAD_LINE), 2);
    assert.equal(count(log, NOTICE_LINE), 1);
    assert.equal(k.exitCode(), null, 'the notice stays until its button');

    // The keyboard is the notice's: Enter through the X server presses its button.
    await k.desktop.x('xdotool', ['windowactivate', '--sync', notice.id]);
    await k.desktop.x('xdotool', ['key', 'Return']);
    assert.equal(await k.waitForExit(15000), 1);
  });
});
