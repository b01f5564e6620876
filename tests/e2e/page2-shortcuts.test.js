// Every shortcut that a tooltip of the editor names, pressed for real (X key
// events through the program's keyboard grab and filter, in examination mode):
// each press acts once, is one step of the undo history, and the toolbar's
// marks follow.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { Kestrio } from './lib/kestrio.js';
import { waitFor } from './lib/processes.js';
import { pressKeys, reachEditor, setSheet, sheetHtml, typeText } from './page2-helpers.js';

// The formatting keys: tooltip name, xdotool key, command, the engine's element.
const FORMATS = [
  ['Ctrl+B', 'ctrl+b', 'bold', 'b'],
  ['Ctrl+I', 'ctrl+i', 'italic', 'i'],
  ['Ctrl+U', 'ctrl+u', 'underline', 'u'],
];
// Every shortcut the tests below press, as the tooltips name them.
const TESTED = [...FORMATS.map(([name]) => name), 'Ctrl+Z', 'Ctrl+Y', 'Tab', 'Shift+Tab', 'Ctrl +', 'Ctrl -'];

describe('the shortcuts the tooltips name', () => {
  let k;
  before(async () => {
    k = await Kestrio.start();
    await reachEditor(k);
  });
  after(async () => { await k?.stop(); });

  // The marked data-cmd buttons and whether undo and redo are enabled.
  const toolbar = () => k.execute(`return {
    active: [...document.querySelectorAll('.editor-toolbar button[data-cmd].active')].map((b) => b.dataset.cmd)
      .filter((c) => !/^justify/.test(c)),
    undo: !document.getElementById('undo-btn').disabled,
    redo: !document.getElementById('redo-btn').disabled }`);
  // The sheet's markup without the line breaks that the engine leaves in emptied or moved blocks.
  const markup = async () => (await sheetHtml(k)).replaceAll('<br>', '');
  // Presses `key` and waits for the sheet's markup, then for the toolbar state
  // (the entries of `state` that are given).
  async function expect(key, html, state, what) {
    if (key) await pressKeys(k, key);
    await waitFor(async () => (await markup()) === html, 3000,
      `${what}: the sheet should be ${JSON.stringify(html)}, it is ${JSON.stringify(await sheetHtml(k))}`);
    if (state) {
      let seen;
      await waitFor(async () => {
        seen = await toolbar();
        return Object.entries(state).every(([name, value]) => value === undefined || JSON.stringify(seen[name]) === JSON.stringify(value));
      }, 3000, `${what}: the toolbar ${JSON.stringify(state)}`).catch((error) => {
        throw new Error(`${error.message}, it shows ${JSON.stringify(seen)}`);
      });
    }
  }

  test('the tooltips name exactly the shortcuts tested here', async () => {
    const named = await k.execute(`return [...document.querySelectorAll('[title]')]
      .map((e) => /\\(((?:Ctrl|Shift)[^)]*|Tab)\\)/.exec(e.title)?.[1]).filter(Boolean);`);
    assert.deepEqual([...named].sort(), [...TESTED].sort());
  });

  for (const [name, key, command, tag] of FORMATS) {
    test(`${name}: one press formats the selection, the next one takes it off; one Ctrl+Z or Ctrl+Y per press`, async () => {
      const plain = '<div>alpha beta gamma</div>';
      const formatted = `<div>alpha <${tag}>beta</${tag}> gamma</div>`;
      await setSheet(k, plain, [[0, 0], 6], [[0, 0], 10]);
      await expect(key, formatted, { active: [command], undo: true }, `${name} on`);
      await expect(key, plain, { active: [] }, `${name} off`);
      await expect('ctrl+z', formatted, { active: [command], redo: true }, 'Ctrl+Z takes back the second press');
      await expect('ctrl+z', plain, { active: [] }, 'Ctrl+Z takes back the first press');
      await expect('ctrl+y', formatted, { active: [command] }, 'Ctrl+Y brings the first press back');
      await expect('ctrl+y', plain, { active: [] }, 'Ctrl+Y brings the second press back');

      // With the caret alone the key sets the style of what is typed next.
      await setSheet(k, '<div>ab</div>', [[0, 0], 1]);
      await expect(key, '<div>ab</div>', { active: [command] }, `${name} at the caret`);
      await typeText(k, 'x');
      await expect(null, `<div>a<${tag}>x</${tag}>b</div>`, { active: [command] }, `typed after ${name}`);
      // This engine answers the underline state of the text around the caret,
      // not of what will be typed next: the mark goes only once typing has left the underline.
      await expect(key, `<div>a<${tag}>x</${tag}>b</div>`, { active: tag === 'u' ? undefined : [] }, `${name} again at the caret`);
      await typeText(k, 'y');
      await expect(null, `<div>a<${tag}>x</${tag}>yb</div>`, { active: [] }, `typed after the second ${name}`);
      assert.equal(await k.execute('return document.activeElement.id'), 'editor-container');
    });
  }

  test('Tab and Shift+Tab, in the text and in a list: one Ctrl+Z or Ctrl+Y each', async () => {
    const spaced = `<div>a${'&nbsp;'.repeat(4)}b</div>`;
    await setSheet(k, '<div>ab</div>', [[0, 0], 1]);
    await expect('Tab', spaced, { undo: true }, 'Tab');
    await expect('shift+Tab', '<div>ab</div>', null, 'Shift+Tab');
    await expect('ctrl+z', spaced, { redo: true }, 'Ctrl+Z takes back Shift+Tab');
    await expect('ctrl+z', '<div>ab</div>', null, 'Ctrl+Z takes back Tab');
    await expect('ctrl+y', spaced, null, 'Ctrl+Y brings Tab back');
    await expect('ctrl+y', '<div>ab</div>', null, 'Ctrl+Y brings Shift+Tab back');

    const list = '<ul><li>one</li><li>two</li></ul>';
    const nested = '<ul><li>one</li><ul><li>two</li></ul></ul>';
    await setSheet(k, list, [[0, 1, 0], 1]);
    await expect('Tab', nested, { active: ['insertUnorderedList'] }, 'Tab in a list item');
    await expect('shift+Tab', list, { active: ['insertUnorderedList'] }, 'Shift+Tab in a list item');
    await expect('ctrl+z', nested, null, 'Ctrl+Z takes back Shift+Tab');
    await expect('ctrl+z', list, null, 'Ctrl+Z takes back Tab');
    assert.equal(await k.execute('return document.activeElement.id'), 'editor-container', 'Tab never leaves the sheet');
  });

  test('Ctrl + and Ctrl - zoom the sheet by one step each; no shortcut of the tooltips is logged as blocked', async () => {
    const zoom = () => k.execute('return document.getElementById("editor-container").style.zoom');
    const start = Number(await zoom()) || 1;
    await pressKeys(k, 'ctrl+plus');
    await waitFor(async () => Math.abs(Number(await zoom()) - (start + 0.1)) < 1e-9, 3000, 'Ctrl + zoomed in');
    await pressKeys(k, 'ctrl+minus');
    await waitFor(async () => Math.abs(Number(await zoom()) - start) < 1e-9, 3000, 'Ctrl - zoomed out');
    const sys = k.readLog('sys');
    for (const letter of ['B', 'I', 'U', 'Z', 'Y']) {
      assert.doesNotMatch(sys, new RegExp(`Wcisnieto skrot klawiszowy Ctrl\\+${letter} - zablokowany`));
    }
  });
});
