// The keyboard guard in the real program: what reaches the window manager,
// what reaches the page, and what the logs say, before and during the examination.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Kestrio } from './lib/kestrio.js';
import { sleep, waitFor } from './lib/processes.js';
import { pressKeys, reachEditor, setSheet } from './page2-helpers.js';

// How many lines of a log carry exactly this message.
const lines = (log, message) => log.split('\n').filter((l) => l.endsWith(' | ' + message)).length;

describe('keyboard guard', () => {
  let k;
  let other;

  before(async () => {
    k = await Kestrio.start();
    // Every keydown the page receives, as "Ctrl+Shift+key"; the context menu
    // (a popup that would take the keyboard) is kept shut.
    await k.execute(`
      window.__keys = [];
      window.addEventListener('keydown', (e) => {
        window.__keys.push((e.ctrlKey ? 'Ctrl+' : '') + (e.shiftKey ? 'Shift+' : '') + e.key);
      }, true);
      window.addEventListener('contextmenu', (e) => e.preventDefault(), true);`);
  });
  after(async () => {
    other?.kill();
    await k?.stop();
  });

  // Presses each combination as xdotool names it, one after the other; a
  // combination of several words ('super super+d') is one xdotool run.
  const press = async (...combos) => {
    for (const combo of combos) {
      const r = await k.desktop.x('xdotool', ['key', ...combo.split(' ')]);
      assert.equal(r.code, 0, r.stderr);
      await sleep(150);
    }
    await sleep(300);
  };
  const pageKeys = () => k.execute('const keys = window.__keys; window.__keys = []; return keys;');
  const activeWindow = async () => (await k.desktop.x('xprop', ['-root', '_NET_ACTIVE_WINDOW'])).stdout.trim();

  test('Super, Alt+Tab, Ctrl+Tab and Alt+F4 reach neither the window manager nor the page', async () => {
    // A second window that Alt+Tab would switch to.
    other = spawn('xmessage', ['-title', 'Drugie okno', 'drugie okno'], { env: k.desktop.env, stdio: 'ignore' });
    await waitFor(async () => (await k.desktop.clientWindows()).some((w) => w.title === 'Drugie okno'), 30000,
      'the second window is managed');
    const id = await k.windowId();
    await k.desktop.x('xdotool', ['windowactivate', '--sync', String(id)]);
    await sleep(300);
    const before = await activeWindow();
    await pageKeys();

    // The two Windows-key presses in one run, well within the 1.5 s that
    // throttles their lines however busy the computer is.
    await press('super super+d', 'alt+Tab', 'ctrl+Tab', 'alt+F4');
    // The program takes the keys in order: once the last one is logged, all were handled.
    await waitFor(async () => lines(await k.readLog('sys'), 'Wcisnieto Alt+F4 - egzamin nadal trwa') > 0, 10000,
      'the line for Alt+F4');

    assert.equal(await activeWindow(), before, 'the window manager switched no window');
    const showing = await k.desktop.x('xprop', ['-root', '_NET_SHOWING_DESKTOP']);
    assert.doesNotMatch(showing.stdout, /= 1/, 'Super+D did not show the desktop');
    assert.equal(k.exitCode(), null, 'the program runs');
    const titles = (await k.desktop.clientWindows()).map((w) => w.title);
    assert.ok(titles.includes('kestrio') && titles.includes('Drugie okno'), titles.join(', '));

    const seen = await pageKeys();
    for (const key of seen) {
      assert.doesNotMatch(key, /Tab$|F4$|Meta$|OS$|Super$|^.*\+d$/, `the page saw ${key} (all: ${seen.join(' ')})`);
    }

    const sys = await k.readLog('sys');
    const user = await k.readLog('user');
    // Both Windows-key events fall within 1.5 s: one line each.
    assert.equal(lines(sys, 'Wcisnieto znak Windows - egzamin nadal trwa'), 1);
    assert.equal(lines(user, 'Wcisnieto znak Windows'), 1);
    assert.equal(lines(sys, 'Wcisnieto Alt+Tab - egzamin nadal trwa'), 1);
    assert.equal(lines(user, 'Wcisnieto Alt+Tab'), 1);
    assert.equal(lines(sys, 'Wcisnieto Ctrl+Tab - egzamin nadal trwa'), 1);
    assert.equal(lines(sys, 'Wcisnieto Alt+F4 - egzamin nadal trwa'), 1);
    assert.doesNotMatch(user, /Ctrl\+Tab|Alt\+F4/, 'these two groups write no user line');
    assert.equal(lines(sys, 'Próba zamkniecia aplikacji'), 0, 'Alt+F4 sent the window no close request');
  });

  test('a held Alt+Tab logs once per 1.5 s', async () => {
    await sleep(1600);
    const sysBefore = lines(await k.readLog('sys'), 'Wcisnieto Alt+Tab - egzamin nadal trwa');
    const userBefore = lines(await k.readLog('user'), 'Wcisnieto Alt+Tab');
    // Held for 3.3 s, the key repeats many times: lines at 0, 1.5 and 3 s.
    await k.desktop.x('xdotool', ['keydown', 'alt', 'keydown', 'Tab', 'sleep', '3.3', 'keyup', 'Tab', 'keyup', 'alt']);
    await sleep(300);
    const sys = lines(await k.readLog('sys'), 'Wcisnieto Alt+Tab - egzamin nadal trwa') - sysBefore;
    const user = lines(await k.readLog('user'), 'Wcisnieto Alt+Tab') - userBefore;
    assert.ok(sys >= 2 && sys <= 3, `${sys} system-log lines`);
    assert.equal(user, sys);
    assert.ok(!(await pageKeys()).some((key) => key.endsWith('Tab')), 'no Tab reached the page');
  });

  test('in examination mode Ctrl shortcuts outside the allowed set and the Menu key are swallowed', async () => {
    await k.invoke('set_exam_mode', { enabled: true });
    try {
      await pageKeys();
      await press('ctrl+a', 'ctrl+c', 'ctrl+v', 'ctrl+z', 'Menu', 'ctrl+shift+q');
      const seen = await pageKeys();
      for (const key of ['Ctrl+c', 'Ctrl+v', 'Ctrl+z', 'Ctrl+Shift+Q']) {
        assert.ok(seen.includes(key), `${key} reached the page (it saw ${seen.join(' ')})`);
      }
      for (const key of ['Ctrl+a', 'ContextMenu']) {
        assert.ok(!seen.includes(key), `${key} was swallowed (the page saw ${seen.join(' ')})`);
      }
      const sys = await k.readLog('sys');
      const user = await k.readLog('user');
      assert.equal(lines(sys, 'Wcisnieto skrot klawiszowy Ctrl+A - zablokowany'), 1);
      assert.equal(lines(user, 'Uzyto skrotu klawiszowego Ctrl+A'), 1);
      assert.equal(lines(sys, 'Wcisnieto klawisz Menu/Apps - egzamin nadal trwa'), 1);
      assert.equal(lines(user, 'Wcisnieto klawisz funkcyjny (Menu/Apps)'), 1);
      // Shift pressed while Ctrl is held counts as a blocked shortcut, as on the
      // original keyboard model; Q with both is the secret exit and passes.
      assert.equal(lines(sys, 'Wcisnieto skrot klawiszowy Ctrl+0xA0 - zablokowany'), 1);
      assert.equal(lines(sys, 'Wcisnieto skrot klawiszowy Ctrl+Q - zablokowany'), 0);
      for (const shortcut of ['C', 'V', 'Z']) {
        assert.equal(lines(sys, `Wcisnieto skrot klawiszowy Ctrl+${shortcut} - zablokowany`), 0, shortcut);
      }
      // The page's own line for a copy shows that Ctrl+C arrived.
      assert.ok(lines(sys, 'Uzyto ctrl+c') >= 1);
    } finally {
      await k.invoke('set_exam_mode', { enabled: false });
    }
  });

  test('out of examination mode Ctrl+A and the Menu key reach the page', async () => {
    const sysBefore = await k.readLog('sys');
    await pageKeys();
    await press('ctrl+a', 'Menu');
    const seen = await pageKeys();
    assert.ok(seen.includes('Ctrl+a') && seen.includes('ContextMenu'), seen.join(' '));
    const sys = await k.readLog('sys');
    assert.equal(lines(sys, 'Wcisnieto skrot klawiszowy Ctrl+A - zablokowany'),
      lines(sysBefore, 'Wcisnieto skrot klawiszowy Ctrl+A - zablokowany'));
    assert.equal(lines(sys, 'Wcisnieto klawisz Menu/Apps - egzamin nadal trwa'),
      lines(sysBefore, 'Wcisnieto klawisz Menu/Apps - egzamin nadal trwa'));
  });
});

// A desktop computer: mains power and no battery; everything else passes too.
describe('in the editor on a desktop computer', () => {
  let k;
  before(async () => {
    k = await Kestrio.start({ drive: 'media', examReady: true });
    fs.rmSync(path.join(k.desktop.dir, 'power_supply', 'BAT0'), { recursive: true });
    await k.launch();
    await reachEditor(k, 'AB123', { checksPass: true });
  });
  after(async () => { await k?.stop(); });

  test('mains without a battery passes the checks and shows no power banner', async () => {
    // Asked by the checks screen, then by the editor when it opened.
    const onMains = () => k.readLog('sys').split('\n').filter((l) => l.endsWith('[INFO] ✓ Komputer zasilany z sieci (AC power)')).length;
    await waitFor(() => onMains() >= 2, 10000, 'the editor asked for the power supply');
    await sleep(500);
    assert.equal(await k.execute('return document.getElementById("power-warning")'), null);
    assert.equal(await k.invoke('is_on_ac_power'), true);
  });

  const zoom = () => k.execute('return document.getElementById("editor-container").style.zoom');

  test('Ctrl+0 reaches the editor in examination mode and resets the zoom without a blocked-shortcut line', async () => {
    await setSheet(k, '<div>x</div>', [[0, 0], 1]);
    await pressKeys(k, 'ctrl+equal', 'ctrl+equal');
    await waitFor(async () => (await zoom()) === '1.2', 5000, 'zoomed in to 120 %');
    await pressKeys(k, 'ctrl+0');
    await waitFor(async () => (await zoom()) === '1', 5000, 'Ctrl+0 reset the zoom');
    assert.equal(await k.execute('return localStorage.getItem("kes_editor_zoom")'), '1');
    // Examination mode is on: another digit is still swallowed and logged.
    await pressKeys(k, 'ctrl+9');
    await waitFor(() => k.readLog('sys').includes('Wcisnieto skrot klawiszowy Ctrl+9 - zablokowany'), 5000, 'Ctrl+9 swallowed');
    assert.equal(lines(k.readLog('sys'), 'Wcisnieto skrot klawiszowy Ctrl+0 - zablokowany'), 0);
    assert.equal(lines(k.readLog('user'), 'Uzyto skrotu klawiszowego Ctrl+0'), 0);
  });
});
