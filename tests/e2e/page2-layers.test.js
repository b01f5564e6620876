// Nothing reaches the sheet while a dialog or an overlay of the page stands.
// Under each of them a candidate types, deletes with Backspace, selects all
// and deletes, pastes and undoes, all through the X server (the program's
// keyboard grab and filter included); in the dialogs that have a field of
// their own once in the field and once after a click beside it. The sheet
// stays as it was. Last the preview of the PDF: the same keys, and the
// approved PDF holds the very work that the preview showed.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Kestrio } from './lib/kestrio.js';
import { run, stopProcess, track, untrack, waitFor } from './lib/processes.js';
import { pdfWords, MM } from './pdf-words.js';
import { pressKeys, reachEditor, rightClick, setSheet, sheetHtml, sheetText, typeText, visible } from './page2-helpers.js';

const CODE = 'WARSTWY1';
const PDF = `moj-egzamin-${CODE}.pdf`;
const WORK = '<div><b>abc</b> i dalszy tekst pracy</div>';
const PASTED = 'WKLEJONE';

// A click of the pointer through the X server in the middle of an element (the window covers the screen).
async function xclick(k, css) {
  const box = await waitFor(() => k.execute(`const e = document.querySelector(arguments[0]);
      if (!e) return null;
      const r = e.getBoundingClientRect();
      return r.width && r.height && getComputedStyle(e).visibility !== 'hidden' ? [r.x + r.width / 2, r.y + r.height / 2] : null;`, css),
  30000, `${css} did not show`);
  await k.desktop.x('xdotool', ['mousemove', String(Math.round(box[0])), String(Math.round(box[1])), 'click', '1']);
}

const shown = (k, css) => waitFor(() => k.execute(`const e = document.querySelector(arguments[0]);
  return !!e && getComputedStyle(e).display !== 'none' && e.getBoundingClientRect().width > 0;`, css), 30000, `${css} did not show`);
const gone = (k, css) => waitFor(() => k.execute(`const e = document.querySelector(arguments[0]);
  return !e || getComputedStyle(e).display === 'none';`, css), 30000, `${css} did not go`);

// The keys of a candidate who goes on writing: each would change the sheet if
// it reached it. Answers once the page has had the last of them (unless they
// go into the preview's viewer, whose keys the page does not see).
async function keysOfWriting(k, { seen = true } = {}) {
  await k.execute('window.__sawQ = false;');
  await typeText(k, 'XYZ');
  await pressKeys(k, 'BackSpace', 'BackSpace', 'BackSpace', 'BackSpace', 'BackSpace');
  await pressKeys(k, 'ctrl+a', 'Delete');
  await pressKeys(k, 'ctrl+v');
  await pressKeys(k, 'ctrl+z');
  await typeText(k, 'Q');
  if (seen) {
    await waitFor(() => k.execute('return window.__sawQ;'), 20000, 'the page did not get the keys').catch(async (error) => {
      throw new Error(`${error.message}: ${await k.execute('const a = document.activeElement; return a.tagName + "#" + a.id + " " + a.className;')}`);
    });
  }
}

// The work's own words in a PDF: those of the pages before the closing
// section, without each page's header (code and time) and footer (page number).
async function workWords(file) {
  const pages = await pdfWords(file);
  const closing = pages.findIndex((words) => words.some((w) => w.text === 'Logi'));
  return pages.slice(0, closing).flatMap((words) =>
    words.filter((w) => w.yMin > 14 * MM && w.yMax < 284 * MM).map((w) => w.text));
}

describe('the page\'s dialogs and overlays keep every key from the sheet', () => {
  let k;
  let clipboard;
  before(async () => {
    k = await Kestrio.start({ drive: 'media', examReady: true });
    await reachEditor(k, CODE, { checksPass: true });
    // Text on the clipboard, put there by another program, as a candidate would copy it.
    clipboard = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-i'], { env: k.desktop.env, stdio: ['pipe', 'ignore', 'ignore'] });
    clipboard.on('error', () => {});
    track.pid(clipboard.pid);
    clipboard.stdin.end(PASTED);
    await waitFor(async () => (await k.desktop.x('xclip', ['-o', '-selection', 'clipboard'], { check: false })).stdout === PASTED,
      5000, 'the clipboard does not hold the text');
    await k.execute(`window.addEventListener('keydown', (event) => {
      if (String(event.key).toLowerCase() === 'q') window.__sawQ = true;
    }, true);`);
    // The keys reach the sheet while nothing stands over it.
    await setSheet(k, WORK, [[0, 0, 0], 3]);
    await typeText(k, 'X');
    await pressKeys(k, 'ctrl+v');
    await waitFor(async () => (await sheetText(k)).startsWith(`abcX${PASTED}`), 10000, 'the sheet takes keys and paste')
      .catch(async (error) => { throw new Error(`${error.message}: ${await sheetHtml(k)}`); });
  });
  after(async () => {
    if (clipboard) {
      await stopProcess(clipboard.pid);
      untrack.pid(clipboard.pid);
    }
    await k?.stop();
  });

  // The caret after "abc", the focus in the sheet, as the candidate leaves it.
  const writing = () => setSheet(k, WORK, [[0, 0, 0], 3]);

  const overlays = [
    {
      name: 'the finishing question',
      open: async () => { await xclick(k, '#save-pdf-btn'); await shown(k, '#confirm-no'); },
      close: async () => { await xclick(k, '#confirm-no'); await gone(k, '#confirm-no'); },
    },
    {
      name: 'the away overlay',
      open: async () => { await xclick(k, '#wc-btn'); await shown(k, '#return-btn'); },
      close: async () => { await xclick(k, '#return-btn'); await gone(k, '#return-btn'); },
      // back at the sheet, the candidate writes on where the caret was
      after: async () => {
        await typeText(k, 'W');
        await waitFor(async () => (await sheetHtml(k)) === WORK.replace('abc', 'abcW'), 5000,
          'the sheet did not take the keys back after the return');
      },
    },
    {
      name: 'the secret exit prompt',
      open: async () => {
        // the combination works with the focus outside the sheet: a press on the grey margin
        await k.desktop.x('xdotool', ['mousemove', '5', '400', 'click', '1']);
        await pressKeys(k, 'ctrl+shift+q');
        await shown(k, '#secret-exit-input');
      },
      beside: '#secret-exit-overlay > div > div',
      close: async () => { await xclick(k, '#secret-exit-cancel'); await gone(k, '#secret-exit-overlay'); },
    },
    {
      name: 'the backup question',
      open: async () => {
        const name = await k.invoke('list_backup_files').then((names) => names[0]);
        assert.ok(name, 'a backup to choose');
        await k.execute(`const select = document.getElementById('saved-copies-select');
          select.value = arguments[0];
          select.dispatchEvent(new Event('change', { bubbles: true }));`, name);
        await shown(k, '.kes-yes-no #no');
      },
      close: async () => { await xclick(k, '.kes-yes-no #no'); await gone(k, '.kes-yes-no'); },
    },
    {
      name: 'the HTML-source dialog',
      open: async () => {
        await rightClick(k, '#editor-container b');
        await xclick(k, '#context-show-html');
        await shown(k, '#html-source-textarea');
      },
      beside: '#html-source-modal h3',
      close: async () => { await xclick(k, '#html-source-cancel'); await gone(k, '#html-source-modal'); },
    },
    {
      name: 'the comment dialog',
      open: async () => {
        await setSheet(k, WORK, [[0, 0, 0], 0], [[0, 0, 0], 3]);
        await rightClick(k, '#editor-container b', 8);
        await xclick(k, '#context-add-comment');
        await shown(k, '#comment-textarea');
      },
      beside: '#comment-modal h3',
      close: async () => { await xclick(k, '#comment-cancel'); await gone(k, '#comment-modal'); },
    },
  ];

  for (const overlay of overlays) {
    test(`${overlay.name}: the sheet stays as it was`, async () => {
      await writing();
      const before = await sheetHtml(k);
      await overlay.open();
      await keysOfWriting(k);
      if (overlay.beside) {
        // outside the dialog's own field
        await xclick(k, overlay.beside);
        await keysOfWriting(k);
      }
      assert.equal(await sheetHtml(k), before, `keys under ${overlay.name} reached the sheet`);
      await overlay.close();
      assert.equal(await sheetHtml(k), before);
      await overlay.after?.();
    });
  }

  // The calculator may stand open while the candidate writes; a dialog or an
  // overlay opened then must not lie under it, where its question and buttons
  // would be hidden behind a calculator that takes no clicks.
  test('the calculator left open does not cover an overlay, and is back as it was when the overlay closes', async () => {
    await writing();
    await xclick(k, '#calculator-btn');
    await shown(k, '#calc-a');
    await k.execute(`document.getElementById('calc-a').value = '2';
      document.getElementById('calc-b').value = '3';`);
    const overlaysHere = [
      { name: 'the finishing question', open: overlays[0].open, close: overlays[0].close, button: '#confirm-yes' },
      { name: 'the secret exit prompt', open: overlays[2].open, close: overlays[2].close, button: '#secret-exit-ok' },
    ];
    for (const overlay of overlaysHere) {
      await overlay.open();
      const box = await k.execute(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
        return [r.x + 4, r.y + 4, r.width - 8, r.height - 8].map(Math.round);`, overlay.button);
      const shot = await k.screenshot(path.join(k.desktop.dir, `calculator-${overlay.button.slice(1)}.png`));
      // The button's own colour (white text on a coloured ground), not the calculator's white box.
      const { stdout } = await run('convert', [shot, '-crop', `${box[2]}x${box[3]}+${box[0]}+${box[1]}`, '+repage',
        '-fx', '(r > 0.9 && g > 0.9 && b > 0.9) ? 1 : 0', '-format', '%[fx:mean]', 'info:']);
      assert.ok(Number(stdout.trim()) < 0.5, `${overlay.name}: its button is covered (${shot})`);
      await overlay.close();
    }
    // Back at writing: the calculator with its fields, and it still works.
    assert.equal(await k.execute(`return getComputedStyle(document.getElementById('calc-modal')).visibility;`), 'visible');
    await writing();
    await xclick(k, '#calc-insert');
    await waitFor(async () => (await sheetText(k)).startsWith('abc5'), 10000, 'the result did not go into the sheet')
      .catch(async (error) => { throw new Error(`${error.message}: ${await sheetHtml(k)}`); });
    await xclick(k, '#calc-close');
    await gone(k, '#calc-modal');
  });

  test('the preview: the sheet stays as it was, and the approved PDF holds the work the preview showed', async () => {
    await writing();
    const before = await sheetHtml(k);
    const stored = path.join(k.drive, 'praca', PDF);
    await xclick(k, '#save-pdf-btn');
    await xclick(k, '#confirm-yes');
    await waitFor(() => visible(k, 'pdf-preview-iframe'), 90000, 'no preview');
    const previewed = path.join(k.desktop.dir, 'previewed.pdf');
    fs.copyFileSync(stored, previewed);
    const shownWords = await workWords(previewed);
    assert.ok(shownWords.includes('abc'), shownWords.join(' '));

    await keysOfWriting(k);
    // a click on the preview's frame and the keys again: the viewer has them now
    await xclick(k, '#pdf-preview-iframe');
    await keysOfWriting(k, { seen: false });
    assert.equal(await sheetHtml(k), before, 'keys under the preview reached the sheet');

    const firstStored = fs.statSync(stored).mtimeMs;
    await xclick(k, '#pdf-close-btn');
    assert.equal(await k.waitForExit(60000), 0);
    assert.notEqual(fs.statSync(stored).mtimeMs, firstStored, 'the approval stored its own PDF');
    assert.deepEqual(await workWords(stored), shownWords);
  });
});
