// A security warning ends the examination. Under each warning — a forbidden
// program found by the host's monitor, a foreign window kept in front — a
// candidate goes on through the X server: types, deletes, pastes, presses
// Ctrl+S and clicks the toolbar's buttons. Nothing of it reaches the sheet,
// no dialog opens, and no backup is stored after the warning (the timed ones,
// here every 1.5 s and 2 s, neither). The tooltip of a title in the sheet that
// the pointer rests on, as long as the candidate made it, goes as the warning
// comes: it is a window of its own over the page.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Kestrio } from './lib/kestrio.js';
import { sleep, stopProcess, track, untrack, waitFor } from './lib/processes.js';
import { viewableWindows } from './lib/x-windows.js';
import { activateWindow, startWindow } from './page1-page.js';
import { pressKeys, reachEditor, setSheet, sheetHtml, typeText } from './page2-helpers.js';

const PERIODS = { downloads: 1500, pendrive: 2000 };
const TIP = Array.from({ length: 40 }, (_, i) => `Podpowiedź ${i} zakrywa ostrzeżenie. `.repeat(4)).join('\n');
const WORK = `<div>Praca napisana przed ostrzeżeniem. <span style="font-size: 40px" title="${TIP}">Uwaga</span></div>`;
const PASTED = 'WKLEJONE';
// the toolbar's buttons (bold, §, a copy, the calculator, leaving the room, finishing) and the sheet itself
const TOOLBAR = ['[data-cmd="bold"]', '[data-cmd="section-sign"]', '#save-copy-btn', '#calculator-btn', '#wc-btn', '#save-pdf-btn',
  '#editor-container'];
const DIALOGS = ['confirm-no', 'return-btn', 'calc-modal', 'secret-exit-input'];

// Every backup file of both folders with its content.
function backups(k) {
  const out = {};
  for (const dir of [path.join(k.drive, 'backup'), path.join(k.desktop.downloads, 'kestrio_backup')]) {
    let names = [];
    try { names = fs.readdirSync(dir); } catch { /* not made yet */ }
    for (const name of names) out[path.join(dir, name)] = fs.readFileSync(path.join(dir, name), 'utf8');
  }
  return out;
}

const tooltips = async (k) => (await viewableWindows(k.desktop)).filter((w) => w.endsWith(' tooltip'));

async function xclick(k, css) {
  const box = await k.execute(`const e = document.querySelector(arguments[0]);
    if (!e) return null; const r = e.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2];`, css);
  assert.ok(box, `${css} is on the page`);
  await k.desktop.x('xdotool', ['mousemove', String(Math.round(box[0])), String(Math.round(box[1])), 'click', '1']);
}

describe('a security warning ends the examination', () => {
  let k;
  let clipboard;
  const programs = [];
  before(async () => {
    k = await Kestrio.start({
      drive: 'media',
      examReady: true,
      config: { blocked_apps: [{ name: 'Zoom', title_contains: ['zoom meeting'] }] },
    });
    clipboard = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-i'], { env: k.desktop.env, stdio: ['pipe', 'ignore', 'ignore'] });
    clipboard.on('error', () => {});
    track.pid(clipboard.pid);
    clipboard.stdin.end(PASTED);
  });
  after(async () => {
    for (const p of programs) await p.stop();
    if (clipboard) {
      await stopProcess(clipboard.pid);
      untrack.pid(clipboard.pid);
    }
    await k?.stop();
  });

  // The editor with the work written and stored: by Ctrl+S and by both timers.
  async function writeAndStore(code, settings = {}) {
    await reachEditor(k, code, { checksPass: true, settings: { autoBackupPeriodsMs: PERIODS, ...settings } });
    await setSheet(k, WORK, [[0, 0], 5]);
    const before = Object.keys(backups(k)).length;
    await pressKeys(k, 'ctrl+s');
    await waitFor(() => Object.keys(backups(k)).length >= before + 4, 20000, 'Ctrl+S and the timers store the work');
  }

  async function goOnUnderTheWarning() {
    const sheet = await sheetHtml(k);
    const stored = backups(k);
    const watched = Date.now();
    await typeText(k, 'XYZ');
    await pressKeys(k, 'BackSpace', 'BackSpace', 'ctrl+v', 'ctrl+s', 'ctrl+z');
    for (const css of TOOLBAR) await xclick(k, css);
    await typeText(k, 'dalej');
    await pressKeys(k, 'ctrl+s');
    // watched for at least three periods of the slower timer
    await sleep(Math.max(0, 3 * PERIODS.pendrive - (Date.now() - watched)));
    assert.equal(await sheetHtml(k), sheet, 'the keys reached the sheet');
    assert.deepEqual(Object.keys(backups(k)).sort(), Object.keys(stored).sort(), 'backups were stored after the warning');
    assert.deepEqual(backups(k), stored);
    for (const id of DIALOGS) {
      assert.equal(await k.execute('return !!document.getElementById(arguments[0]);', id), false, `#${id} opened`);
    }
    assert.equal(k.exitCode(), null, 'the warning\'s button was not pressed');
  }

  test('a forbidden program', async (t) => {
    await writeAndStore('OSTRZ1');
    // the pointer rests on the title until the warning has come
    const tip = await k.execute(`const r = document.querySelector('#editor-container span').getBoundingClientRect();
      return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];`);
    await k.desktop.x('xdotool', ['mousemove', String(tip[0] - 4), String(tip[1]), 'mousemove', String(tip[0]), String(tip[1])]);
    await waitFor(async () => (await tooltips(k)).length > 0, 10000, 'the title\'s tooltip shows');
    const window = spawn('xmessage', ['-title', 'Zoom Meeting', 'Zoom Meeting'], { env: k.desktop.env, stdio: 'ignore' });
    window.on('error', () => {});
    track.pid(window.pid);
    // gone before the next start, whose checks would count its window
    t.after(async () => { await stopProcess(window.pid); untrack.pid(window.pid); });
    await waitFor(() => k.execute('return !!document.getElementById("security-warning-close");'), 10000, 'no warning');
    await waitFor(async () => (await tooltips(k)).length === 0, 2000, 'the tooltip stays over the warning');
    await goOnUnderTheWarning();

  });

  test('a foreign window in front', async () => {
    await k.launch();
    await writeAndStore('OSTRZ2', { foreignWindowDelayMs: 1000 });
    const kestrio = await k.windowId();
    const foreign = startWindow(k, 'obce okno');
    programs.push(foreign);
    await activateWindow(k, await k.desktop.findWindow('obce okno'));
    await waitFor(() => k.execute('return !!document.getElementById("external-warning-close");'), 15000, 'no warning');
    await activateWindow(k, kestrio);
    await goOnUnderTheWarning();
  });
});
