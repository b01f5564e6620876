// The editor's toolbar and tools in the real program: marks, headings, clear
// formatting, notices, zoom, calculator, the away overlays and the power
// banner (this machine reports no mains power).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { Kestrio } from './lib/kestrio.js';
import { waitFor } from './lib/processes.js';
import { click, pressKeys, reachEditor, setSheet, sheetHtml, visible, waitForId } from './page2-helpers.js';

const toasts = (k) => k.execute('return [...document.querySelectorAll("#kes-toast-host > div")].map((d) => d.textContent)');

describe('editor tools', () => {
  let k;
  before(async () => {
    k = await Kestrio.start({ drive: 'media' });
    await reachEditor(k);
  });
  after(async () => { await k?.stop(); });

  test('at start: the power banner (no mains here) without a log line, undo and redo dimmed, the clock set', async () => {
    assert.equal(await k.invoke('is_on_ac_power'), false, 'this machine reports no mains power');
    await waitForId(k, 'power-warning', 10000);
    const banner = await k.execute(`const b = document.getElementById('power-warning');
      return [b.textContent, getComputedStyle(b).backgroundColor, getComputedStyle(b).top];`);
    assert.deepEqual(banner, ['Zasilanie odłączone', 'rgb(229, 57, 53)', '54px']);
    assert.doesNotMatch(k.readLog('sys'), /Zasilanie {2}- brak/);
    // examination mode is on: the keyboard guard now swallows Ctrl+A and says so
    await setSheet(k, '<div>abc</div>', [[0, 0], 1]);
    await pressKeys(k, 'ctrl+a');
    await waitFor(() => k.readLog('sys').includes('Wcisnieto skrot klawiszowy Ctrl+A - zablokowany'), 5000, 'Ctrl+A swallowed');
    assert.equal(await k.execute('return getSelection().toString()'), '', 'nothing was selected');
    // nothing undone yet: the engine offers no redo (undo may hold the identity screen's typing)
    assert.deepEqual(await k.execute('const b = document.getElementById("redo-btn"); return [b.disabled, b.style.opacity];'), [true, '0.5']);
    assert.match(await k.execute('return document.getElementById("toolbar-clock").textContent'), /^\d\d:\d\d/);
    const toolbar = await k.execute('const t = document.querySelector(".editor-toolbar"); return [t.scrollWidth, t.clientWidth];');
    assert.ok(toolbar[0] <= toolbar[1], `all 25 items fit on the 1280 px screen: ${toolbar}`);
  });

  test('§ replaces the selection and never shows as active; headings show in the select and turn back into a div', async () => {
    await setSheet(k, '<div>abc</div>', [[0, 0], 1], [[0, 0], 2]);
    await click(k, 'editor-container');
    await setSheet(k, '<div>abc</div>', [[0, 0], 1], [[0, 0], 2]);
    await (await k.driver.findElement({ css: 'button[data-cmd="section-sign"]' })).click();
    await waitFor(async () => (await sheetHtml(k)) === '<div>a§c</div>', 5000, 'the § in place of the selection');
    assert.equal(await k.execute('return document.querySelector("button[data-cmd=section-sign]").classList.contains("active")'), false);

    await setSheet(k, '<h2>Nagłówek</h2><div>x</div>', [[0, 0], 3]);
    await waitFor(async () => (await k.execute('return document.getElementById("header-select").value')) === 'h2', 3000, 'the select follows the caret');
    await k.execute(`const s = document.getElementById('header-select'); s.value = ''; s.dispatchEvent(new Event('change'));`);
    assert.equal(await sheetHtml(k), '<div>Nagłówek</div><div>x</div>');
  });

  test('clear formatting turns a whole heading into a plain div; outside the sheet it changes nothing', async () => {
    const heading = '<h1>Tytuł <span style="color: red">czerwony</span> <b style="font-size: 20px">gruby</b></h1><div>x</div>';
    await setSheet(k, heading, [[0, 0], 2]);
    await click(k, 'clear-format-btn');
    await waitFor(async () => (await sheetHtml(k)) === '<div>Tytuł czerwony gruby</div><div>x</div>', 5000, 'the heading made a plain div');

    await setSheet(k, heading, null);
    await k.execute(`const range = document.createRange(); range.selectNodeContents(document.getElementById('toolbar-clock'));
      getSelection().removeAllRanges(); getSelection().addRange(range);`);
    await k.execute('document.getElementById("clear-format-btn").click()');
    assert.equal(await sheetHtml(k), heading);
  });

  test('two notices stack in the corner, older above, 8 px apart, each gone 4.25 s after it came', async () => {
    await click(k, 'zoom-in-btn');
    await click(k, 'zoom-out-btn');
    const boxes = await k.execute(`return [...document.querySelectorAll('#kes-toast-host > div')].slice(-2)
      .map((d) => { const r = d.getBoundingClientRect(); return [d.textContent, r.top, r.bottom]; });`);
    assert.deepEqual(boxes.map((b) => b[0]), ['Zoom: 110%', 'Zoom: 100%']);
    assert.equal(Math.round(boxes[1][1] - boxes[0][2]), 8);
    await waitFor(async () => (await toasts(k)).length === 0, 6000, 'the notices go');
  });

  test('zoom: keys act only with the focus in the sheet, stop at 300 %, and the factor is remembered', async () => {
    await setSheet(k, '<div>x</div>', [[0, 0], 1]);
    for (let i = 0; i < 25; i += 1) await k.desktop.x('xdotool', ['key', 'ctrl+plus']);
    await waitFor(async () => (await k.execute('return document.getElementById("editor-container").style.zoom')) === '3', 5000, '300 %');
    assert.equal((await toasts(k)).at(-1), 'Zoom: 300%');
    assert.equal(await k.execute('return localStorage.getItem("kes_editor_zoom")'), '3');
    for (let i = 0; i < 20; i += 1) await click(k, 'zoom-out-btn');
    assert.equal(await k.execute('return document.getElementById("editor-container").style.zoom'), '1');

    await click(k, 'calculator-btn');
    await click(k, 'calc-a');
    await pressKeys(k, 'ctrl+minus');
    assert.equal(await k.execute('return document.getElementById("editor-container").style.zoom'), '1', 'no zoom from the calculator field');
    await click(k, 'calculator-btn');
    assert.equal(await k.execute('return document.getElementById("calc-modal")'), null);
  });

  test('the calculator computes, shows "Błąd", inserts its result at the kept caret and opens empty again', async () => {
    // a space typed at a line's end is a no-break space (a plain one there is
    // collapsed away, and the engine inserts where the caret shows: before it);
    // once text follows it, the engine makes it a plain one, as typing does
    await setSheet(k, '<div>wynik:&nbsp;</div>', [[0, 0], 7]);
    await click(k, 'calculator-btn');
    await (await waitForId(k, 'calc-a')).sendKeys('20');
    await k.execute(`document.getElementById('calc-op').value = '%';`);
    await (await waitForId(k, 'calc-b')).sendKeys('150');
    await click(k, 'calc-calc');
    assert.equal(await k.execute('return document.getElementById("calc-result").textContent'), '30');
    await click(k, 'calc-insert');
    assert.equal(await sheetHtml(k), '<div>wynik: 30</div>');

    await k.execute(`document.getElementById('calc-op').value = '/'; document.getElementById('calc-b').value = '';`);
    await click(k, 'calc-calc');
    assert.equal(await k.execute('return document.getElementById("calc-result").textContent'), 'Błąd');
    await click(k, 'calc-insert');
    assert.equal(await sheetHtml(k), '<div>wynik: 30</div>', 'no result, nothing inserted');
    await click(k, 'calc-close');
    await click(k, 'calculator-btn');
    assert.deepEqual(await k.execute(`return ['calc-a', 'calc-op', 'calc-b'].map((id) => document.getElementById(id).value)
      .concat(document.getElementById('calc-result').textContent);`), ['', '+', '', '—']);
    await click(k, 'calc-close');
  });

  test('leaving the room: the overlay holds the focus until the return gives it back to the sheet, and leaving and return go to both logs', async () => {
    await setSheet(k, '<div>x</div>', [[0, 0], 1]);
    await click(k, 'wc-btn');
    await waitForId(k, 'return-btn', 5000);
    const overlay = await k.execute(`const o = document.getElementById('return-btn').parentNode;
      return [getComputedStyle(o).backgroundColor, getComputedStyle(o).zIndex, o.firstChild.textContent, o.contains(document.activeElement)];`);
    assert.deepEqual(overlay, ['rgb(17, 17, 17)', '10020', 'Opuszczenie sali egzaminacyjnej', true]);
    assert.equal(await visible(k, 'power-warning'), true, 'the banner stays above the overlay');
    await click(k, 'return-btn');
    await waitFor(async () => (await k.execute('return document.getElementById("return-btn")')) === null, 5000, 'the overlay goes');
    assert.equal(await k.execute('return document.activeElement.id'), 'editor-container');
    for (const log of ['sys', 'user']) {
      const text = k.readLog(log);
      const away = text.lastIndexOf('Opuszczenie sali egzaminacyjnej');
      assert.ok(away >= 0 && text.indexOf('Powrót na salę egzaminacyjną', away) > away, `${log} log: leaving, then return`);
    }
  });
});
