// The calculator's fields typed through the X server in a session in the C
// locale and in a Polish one: a decimal comma and a decimal point both mean
// what a Polish candidate means by them, text that is no number gives "Błąd"
// and puts nothing into the work, an empty field counts as 0.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { after, before, describe, test } from 'node:test';

import { Kestrio } from './lib/kestrio.js';
import { stopProcess, track, untrack, waitFor } from './lib/processes.js';
import { click, leftClickAt, pressKeys, reachEditor, setSheet, sheetText, visible, waitForId } from './page2-helpers.js';

// The language variables of a start: LANG alone, whatever the test runs with.
const onlyLang = (lang) => Object.fromEntries(
  [...Object.keys(process.env).filter((name) => /^LC_/.test(name)), 'LC_ALL', 'LANGUAGE']
    .map((name) => [name, null]).concat([['LANG', lang]]));

// What goes into the first field ("typed" or "pasted"), then "+" and 1 in the second.
const CASES = [
  ['typed', '2,5', '3.5'],
  ['typed', '2.5', '3.5'],
  ['typed', '-0,5', '0.5'],
  // the exponent form in which the calculator shows its own results (1e+21)
  ['typed', '1e3', '1001'],
  ['typed', '12abc', 'Błąd'],
  ['pasted', 'dwa i pół', 'Błąd'],
  ['pasted', '2,5 zł', 'Błąd'],
  ['typed', '', '1'],
];

const LOCALES = [
  ['the C locale', 'C', 'en-US'],
  ['a Polish session', 'pl_PL.UTF-8', 'pl-PL'],
];

// Keys typed through the X server ("--": a text may begin with a minus sign).
async function typeText(k, text) {
  const result = await k.desktop.x('xdotool', ['type', '--delay', '5', '--', text]);
  if (result.code !== 0) throw new Error(`xdotool type: ${result.stderr}`);
}

async function clickField(k, id) {
  const [x, y] = await k.execute(
    'const r = document.getElementById(arguments[0]).getBoundingClientRect(); return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];', id);
  await leftClickAt(k, x, y);
}

// Another program owns the clipboard with `text` until it is stopped.
function clipboardOwner(k, text) {
  const owner = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-i'], { env: k.desktop.env, stdio: ['pipe', 'ignore', 'ignore'] });
  owner.on('error', () => {});
  track.pid(owner.pid);
  owner.stdin.end(text);
  return {
    ready: () => waitFor(async () => (await k.desktop.x('xclip', ['-o', '-selection', 'clipboard'], { check: false })).stdout === text,
      10000, 'the clipboard did not take the text'),
    stop: async () => { await stopProcess(owner.pid); untrack.pid(owner.pid); },
  };
}

for (const [name, lang, pageLanguage] of LOCALES) {
  describe(`the calculator in ${name}`, () => {
    let k;
    before(async () => {
      k = await Kestrio.start({ drive: 'media', examReady: true, env: onlyLang(lang) });
      await reachEditor(k, 'AB123', { checksPass: true });
      assert.equal(await k.execute('return navigator.language;'), pageLanguage);
    });
    after(async () => { await k?.stop(); });

    for (const [how, text, shown] of CASES) {
      test(`"${text}" ${how} + 1 gives "${shown}", and "Wstaw wynik" ${shown === 'Błąd' ? 'puts nothing' : 'puts it'} into the sheet`, async () => {
        // each case opens the calculator afresh, with empty fields
        if (await visible(k, 'calc-modal')) await click(k, 'calc-close');
        await setSheet(k, '<div>wynik=</div>', [[0, 0], 6]);
        await click(k, 'calculator-btn');
        await waitForId(k, 'calc-a');
        await clickField(k, 'calc-a');
        if (how === 'pasted') {
          const owner = clipboardOwner(k, text);
          try {
            await owner.ready();
            await pressKeys(k, 'ctrl+v');
            await clickField(k, 'calc-b');
            await typeText(k, '1');
            await waitFor(async () => (await k.execute('return document.getElementById("calc-b").value;')) === '1', 10000, 'the second field');
          } finally {
            await owner.stop();
          }
        } else {
          if (text) await typeText(k, text);
          await clickField(k, 'calc-b');
          await typeText(k, '1');
          // the keys reach the page in order: the first field has its text once the second has its 1
          await waitFor(async () => (await k.execute('return document.getElementById("calc-b").value;')) === '1', 10000, 'the second field');
        }
        await clickField(k, 'calc-calc');
        const result = await waitFor(async () => {
          const r = await k.execute('return document.getElementById("calc-result").textContent;');
          return r !== '—' && r;
        }, 10000, 'no result shown');
        assert.equal(result, shown);
        await click(k, 'calc-insert');
        assert.equal(await sheetText(k), shown === 'Błąd' ? 'wynik=' : `wynik=${shown}`);
        await click(k, 'calc-close');
      });
    }
  });
}
