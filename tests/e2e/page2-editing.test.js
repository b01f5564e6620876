// The editing aids of the editor screen in the real program: indentation,
// comments, the HTML-source dialog and pasting, with the markup from outside
// the page cleaned of everything that could run script.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { Kestrio } from './lib/kestrio.js';
import { waitFor } from './lib/processes.js';
import {
  click,
  pressKeys,
  reachEditor,
  rightClick,
  setSheet,
  sheetHtml,
  sheetText,
  visible,
  waitForId,
} from './page2-helpers.js';

const NBSP = '\u00a0';

// Right clicks aim at the text itself: without mains power the power banner
// lies over the top edge of the sheet.
describe('editing aids', () => {
  let k;
  before(async () => {
    k = await Kestrio.start({ drive: 'media' });
    await reachEditor(k);
  });
  after(async () => { await k?.stop(); });

  test('Shift+Tab removes up to four spaces, a no-break space or a tab before the caret', async () => {
    const cases = [
      ['<div>word     </div>', 9, 'word '],
      ['<div>word&nbsp;</div>', 5, 'word'],
      ['<div>word\t</div>', 5, 'word'],
      ['<div>word</div>', 4, 'word'],
    ];
    // Where the key is to change nothing, a letter typed after it shows that it
    // was handled (the X server hands the program its keys in order).
    for (const [html, offset, text] of cases) {
      await setSheet(k, html, [[0, 0], offset]);
      const unchanged = text === (await sheetText(k));
      await pressKeys(k, ...(unchanged ? ['shift+Tab', 'z'] : ['shift+Tab']));
      const expected = unchanged ? `${text}z` : text;
      await waitFor(async () => (await sheetText(k)) === expected, 10000, `${html}: the sheet holds ${JSON.stringify(expected)}`);
    }
    assert.equal(await k.execute('return document.activeElement.id'), 'editor-container', 'Tab never leaves the sheet');
  });

  test('Tab replaces selected text with four no-break spaces; in a list it nests and un-nests the item', async () => {
    await setSheet(k, '<div>abc def</div>', [[0, 0], 4], [[0, 0], 7]);
    await pressKeys(k, 'Tab');
    await waitFor(async () => (await sheetText(k)) === `abc ${NBSP.repeat(4)}`, 10000, 'the selection replaced by four spaces');

    // the selection starts in the second item and ends outside the list
    await setSheet(k, '<ul><li>one</li><li>two</li></ul><div>after</div>', [[0, 1, 0], 1], [[1, 0], 2]);
    await pressKeys(k, 'Tab');
    await waitFor(() => k.execute('return document.querySelectorAll("#editor-container ul ul li").length === 1'), 10000, 'the item nested');
    await pressKeys(k, 'shift+Tab');
    await waitFor(() => k.execute('return document.querySelectorAll("#editor-container ul ul").length === 0'), 10000, 'the item un-nested');
    assert.equal(await k.execute('return document.querySelectorAll("#editor-container li").length'), 2);
  });

  test('comments are added over the selection and removed by the caret in their own text', async () => {
    await setSheet(k, '<div>alpha <b>beta</b> gamma</div>', [[0, 0], 0], [[0, 0], 5]);
    await rightClick(k, '#editor-container > :first-child');
    await waitFor(() => visible(k, 'custom-context-menu'), 10000, 'the context menu');
    await click(k, 'context-add-comment');
    const field = await waitForId(k, 'comment-textarea');
    await field.sendKeys(' uwaga ');
    await click(k, 'comment-save');
    const comment = await k.execute(`const c = document.querySelector('#editor-container [data-comment]');
      return c && [c.tagName, c.getAttribute('data-comment'), c.title, c.textContent];`);
    assert.deepEqual(comment, ['SPAN', ' uwaga ', ' uwaga ', 'alpha']);
    assert.equal(await visible(k, 'comment-modal'), false);

    // bold text inside a comment: only the text's own parent is looked at
    await setSheet(k, '<div><span data-comment="c1" title="c1">x <b>bold</b></span></div>', [[0, 0, 1, 0], 2]);
    await rightClick(k, '#editor-container b');
    await click(k, 'context-remove-comment');
    assert.equal(await k.execute('return document.querySelectorAll("#editor-container [data-comment]").length'), 1);
    assert.equal(await visible(k, 'custom-context-menu'), true, 'nothing found: the menu stays open');

    // caret in text directly inside the comment: the comment goes, the text stays
    await setSheet(k, '<div><span data-comment="c1" title="c1">x <b>bold</b></span></div>', [[0, 0, 0], 1]);
    await rightClick(k, '#editor-container span', 2);
    await click(k, 'context-remove-comment');
    assert.equal(await sheetHtml(k), '<div>x <b>bold</b></div>');

    // a selection over two comments removes the first one inside the common ancestor
    await setSheet(k, '<div><span data-comment="a">one</span> and <span data-comment="b">two</span></div>', [[0, 0, 0], 1], [[0, 2, 0], 1]);
    await rightClick(k, '#editor-container span', 14);
    await click(k, 'context-remove-comment');
    assert.equal(await sheetHtml(k), '<div>one and <span data-comment="b">two</span></div>');
  });

  test('"Dodaj komentarz" with nothing selected keeps the menu and shows no dialog', async () => {
    await setSheet(k, '<div>text</div>', [[0, 0], 2]);
    await rightClick(k, '#editor-container > :first-child');
    await click(k, 'context-add-comment');
    assert.equal(await visible(k, 'comment-modal'), false);
    assert.equal(await visible(k, 'custom-context-menu'), true);
    await pressKeys(k, 'Escape');
  });

  test('a right click outside the sheet shows no menu at all', async () => {
    await k.execute('document.getElementById("custom-context-menu").style.display = "none"');
    for (const css of ['#undo-btn', '#editor-root', '#zoom-in-btn']) {
      await rightClick(k, css);
      assert.equal(await visible(k, 'custom-context-menu'), false, css);
    }
  });

  test('markup saved from the HTML-source dialog keeps its formatting and loses everything that runs', async () => {
    await setSheet(k, '<div>old</div>', [[0, 0], 1]);
    await rightClick(k, '#editor-container > :first-child');
    await click(k, 'context-show-html');
    assert.equal(await k.execute('return document.getElementById("html-source-textarea").value'), '<div>old</div>');
    await k.execute(`document.getElementById('html-source-textarea').value = arguments[0];`,
      '<p onclick="window.__ran=1" style="color: red">x<b>y</b><script>window.__ran=2</script>' +
        '<img src="missing.png" onerror="window.__ran=3"><a href="javascript:window.__ran=4">l</a></p>');
    await click(k, 'html-source-save');
    await waitFor(async () => !(await visible(k, 'html-source-modal')), 5000, 'the dialog closes');
    const html = await sheetHtml(k);
    assert.equal(html, '<p style="color: red">x<b>y</b><img src="missing.png"><a>l</a></p>');
    await k.execute('document.querySelector("#editor-container a").click()');
    assert.equal(await k.execute('return window.__ran === undefined'), true);
  });

  test('a pasted HTML flavour keeps its formatting and runs nothing', async () => {
    // The page's own copy handler puts the flavours on the real clipboard.
    await setSheet(k, '<div>start</div>', [[0, 0], 5]);
    await k.execute(`document.addEventListener('copy', (event) => {
        event.preventDefault();
        event.clipboardData.setData('text/html', arguments[0]);
        event.clipboardData.setData('text/plain', 'fett kursiv');
      }, { once: true, capture: true });`,
      '<p><b>fett</b> <i>kursiv</i><img src="x.png" onerror="window.__ran=5"><script>window.__ran=6</script></p>');
    await pressKeys(k, 'ctrl+c', 'ctrl+v');
    await waitFor(async () => (await sheetText(k)).includes('kursiv'), 5000, 'pasted');
    const html = await sheetHtml(k);
    assert.match(html, /<b>fett<\/b> <i>kursiv<\/i><img src="x.png">/);
    assert.doesNotMatch(html, /onerror|script/);
    assert.equal(await k.execute('return window.__ran === undefined'), true);

    // plain text keeps its line breaks inside the text node
    await setSheet(k, '<div>x</div>', [[0, 0], 1]);
    await k.execute(`document.addEventListener('copy', (event) => {
        event.preventDefault();
        event.clipboardData.setData('text/plain', 'a\\nb');
      }, { once: true, capture: true });`);
    await pressKeys(k, 'ctrl+c', 'ctrl+v');
    await waitFor(async () => (await sheetText(k)) === 'xa\nb', 5000, 'plain text pasted');
  });
});
