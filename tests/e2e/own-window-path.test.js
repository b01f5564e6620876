// The program's window is its own whatever the path it runs from holds. Run
// from a drive folder "EGZ - 12" (a stick's label may read so), a list of the
// toolbar open for longer than the foreign-window monitor waits takes nothing
// from the examination, and after the list the monitor still tells its own
// window from a foreign one.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Kestrio } from './lib/kestrio.js';
import { sleep, track, untrack, waitFor } from './lib/processes.js';
import { closeSelectList, isViewable, openSelectList } from './lib/x-windows.js';
import { activateWindow, activeWindowTitle, foreignWindowWarnings, startWindow } from './page1-page.js';
import { reachEditor } from './page2-helpers.js';

const CONFIRM_DELAY_MS = 10000;
const SHORT_DELAY_MS = 1500;

describe('the program run from a folder whose name holds " - "', () => {
  let k;
  let media;
  let foreign;
  before(async () => {
    fs.mkdirSync('/media', { recursive: true });
    media = fs.mkdtempSync('/media/kestrio-e2e-');
    track.dir(media);
    const drive = path.join(media, 'EGZ - 12');
    fs.mkdirSync(drive);
    k = await Kestrio.start({ drive, examReady: true });
  });
  after(async () => {
    await foreign?.stop();
    await k?.stop();
    if (media) {
      fs.rmSync(media, { recursive: true, force: true });
      untrack.dir(media);
    }
  });

  test('a list of the toolbar open for 12 s: no warning; its window is still its own after the list closes', async () => {
    assert.ok(k.exe.includes('/EGZ - 12/kestrio'), k.exe);
    await reachEditor(k, 'EGZ12');

    const list = await openSelectList(k, 'header-select');
    await sleep(CONFIRM_DELAY_MS + 2000);
    assert.deepEqual(await foreignWindowWarnings(k), [], 'no warning while the list was open');
    assert.ok(await isViewable(k, list), 'the list stayed open');
    await closeSelectList(k, list);

    // The host names the window in front as the program's own, path and all.
    const active = await k.invoke('check_active_window');
    assert.deepEqual(active, { own: true, window: `${k.exe} - kestrio` });
    // The page loses the front to its own window again: nothing follows.
    await k.execute('window.__kestrioTestSettings = arguments[0];', { foreignWindowDelayMs: SHORT_DELAY_MS });
    await k.execute('window.dispatchEvent(new FocusEvent("blur"));');
    await sleep(SHORT_DELAY_MS + 1500);
    assert.deepEqual(await foreignWindowWarnings(k), [], 'its own window is no foreign program');
    await k.execute('window.dispatchEvent(new FocusEvent("focus"));');

    // A foreign program in front is still warned of, its path shown as ever.
    foreign = startWindow(k, 'obce okno');
    await activateWindow(k, await k.desktop.findWindow('obce okno'));
    assert.equal(await activeWindowTitle(k), 'obce okno');
    await waitFor(async () => (await foreignWindowWarnings(k)).length === 1, SHORT_DELAY_MS + 5000, 'no warning for the foreign program');
    assert.match((await foreignWindowWarnings(k))[0], /\nAktywna aplikacja: \/usr\/bin\/xlogo\n/);
  });
});
