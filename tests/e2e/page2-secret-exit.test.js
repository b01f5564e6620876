// The committee's secret exit on the editor screen, with real keys through
// the program's keyboard grab: nothing while the focus is in the sheet, a
// wrong password keeps the examination going, the right one ends the program.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { Kestrio } from './lib/kestrio.js';
import { sleep, waitFor } from './lib/processes.js';
import { leftClickAt, pressKeys, reachEditor, setSheet, sheetText, typeText, visible } from './page2-helpers.js';

const PASSWORD = 'Tajne-Wyjscie-42';
const prompts = (k) => k.execute('return document.querySelectorAll("#secret-exit-overlay").length');
// The prompts on the screen come to `count`: the page answers a key once it gets to it.
const promptsBecome = (k, count, what) => waitFor(async () => (await prompts(k)) === count, 5000, what);

describe('secret exit', () => {
  let k;
  before(async () => {
    k = await Kestrio.start({ drive: 'media', config: { secret_exit_password: PASSWORD } });
    await reachEditor(k);
  });
  after(async () => { await k?.stop(); });

  test('the combination does nothing while the focus is in the sheet', async () => {
    await setSheet(k, '<div>tekst</div>', [[0, 0], 2]);
    // a letter typed after the combination shows that it was handled
    await pressKeys(k, 'ctrl+shift+q', 'z');
    await waitFor(async () => (await sheetText(k)) === 'tezkst', 10000, 'the letter after the combination');
    assert.equal(await prompts(k), 0);
    assert.equal(await k.execute('return document.activeElement.id'), 'editor-container');
  });

  test('outside the sheet one prompt opens; an empty OK and a cancel change nothing', async () => {
    await leftClickAt(k, 1200, 500); // the grey background beside the sheet
    await waitFor(() => k.execute('return document.activeElement === document.body'), 10000, 'the focus leaves the sheet');
    await pressKeys(k, 'ctrl+shift+q', 'ctrl+shift+q');
    await promptsBecome(k, 1, 'the prompt');
    await sleep(250);
    assert.equal(await prompts(k), 1, 'two quick presses open one prompt');
    assert.equal(await k.execute('return document.activeElement.id'), 'secret-exit-input');
    await pressKeys(k, 'Return');
    await promptsBecome(k, 0, 'the prompt closed by an empty OK');

    await sleep(1300);
    await leftClickAt(k, 1200, 500);
    await pressKeys(k, 'ctrl+shift+q');
    await promptsBecome(k, 1, 'the prompt again');
    await pressKeys(k, 'Escape');
    await promptsBecome(k, 0, 'the prompt closed by Escape');
    const user = k.readLog('user');
    assert.doesNotMatch(user, /Tajne wyjście|panelu admina/, 'no password was checked');
  });

  test('a wrong password shows "Niepoprawne hasło" and the examination goes on', async () => {
    await sleep(1300);
    await leftClickAt(k, 1200, 500);
    await pressKeys(k, 'ctrl+shift+q');
    await promptsBecome(k, 1, 'the prompt');
    await typeText(k, 'zle-haslo');
    await pressKeys(k, 'Return');
    await waitFor(
      async () => (await k.execute('return [...document.querySelectorAll("div")].some((d) => d.textContent === "Niepoprawne hasło")')),
      5000,
      'the wrong-password notice',
    );
    assert.equal(await prompts(k), 0);
    assert.equal(k.exitCode(), null);
    assert.equal(await visible(k, 'editor-container'), true);
    await waitFor(() => /Tajne wyjście do panelu admina: niepoprawne hasło/.test(k.readLog('user')), 5000, 'user log line');
    assert.match(k.readLog('sys'), /Tajne wyjście: niepoprawne hasło/);
  });

  test('the right password ends the program with exit code 0', async () => {
    await sleep(1300);
    await leftClickAt(k, 1200, 500);
    await pressKeys(k, 'ctrl+shift+q');
    await promptsBecome(k, 1, 'the prompt');
    await typeText(k, PASSWORD);
    await k.desktop.x('xdotool', ['key', 'Return']);
    assert.equal(await k.waitForExit(15000), 0);
    assert.match(k.readLog('sys'), /Tajne wyjście: poprawne hasło/);
    assert.match(k.readLog('user'), /Wejście do panelu admina - poprawne hasło/);
  });
});
