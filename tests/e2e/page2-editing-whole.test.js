// The candidate's text stays whole under the editor's tools, in the real
// program: clear formatting and comments over several blocks, tools acting on
// the selection the candidate sees, one undo step per insertion, and content
// dropped into the sheet cleaned as a paste.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { Kestrio } from './lib/kestrio.js';
import { sleep, waitFor } from './lib/processes.js';
import { click, pressKeys, reachEditor, rightClick, setSheet, sheetHtml, sheetText, typeText, waitForId } from './page2-helpers.js';

const NBSP = '\u00a0';

// Sets the selection over the sheet's current content (node paths as setSheet's).
async function select(k, start, end) {
  await k.execute(
    `const [start, end] = arguments;
     const sheet = document.getElementById('editor-container');
     const at = ([path, offset]) => { let n = sheet; for (const i of path) n = n.childNodes[i]; return [n, offset]; };
     const range = document.createRange();
     range.setStart(...at(start));
     range.setEnd(...at(end));
     getSelection().removeAllRanges();
     getSelection().addRange(range);`,
    start,
    end,
  );
}

const plain = (text) => text.replaceAll(NBSP, ' ');

const clickCommand = async (k, command) => (await k.driver.findElement({ css: `button[data-cmd="${command}"]` })).click();

const selectedText = (k) => k.execute('return getSelection().toString()');

// The sheet's blocks as [tag, text] pairs, top level and inside lists.
const blocks = (k) => k.execute(`return [...document.querySelectorAll('#editor-container > *, #editor-container li')]
  .map((e) => [e.tagName, e.textContent]);`);

// Real X pointer moves, so the engine makes the selection as for a candidate.
async function drag(k, [x, y], [tx, ty]) {
  const X = (...args) => k.desktop.x('xdotool', args.map(String));
  await X('mousemove', x, y);
  await sleep(150);
  await X('mousedown', 1);
  for (let i = 1; i <= 8; i += 1) {
    await X('mousemove', Math.round(x + ((tx - x) * i) / 8), Math.round(y + ((ty - y) * i) / 8));
    await sleep(60);
  }
  await X('mouseup', 1);
  await sleep(300);
}

// The window position of character `offset` in the sheet's first text that contains `word`.
const charPoint = (k, word, offset = 0) => k.execute(
  `const [word, offset] = arguments;
   const walker = document.createTreeWalker(document.getElementById('editor-container'), NodeFilter.SHOW_TEXT);
   for (let t = walker.nextNode(); t; t = walker.nextNode()) {
     const i = t.data.indexOf(word);
     if (i < 0) continue;
     const r = document.createRange(); r.setStart(t, i + offset); r.setEnd(t, i + offset + 1);
     const box = r.getBoundingClientRect();
     return [Math.round(box.x + 1), Math.round(box.y + box.height / 2)];
   }
   return null;`,
  word,
  offset,
);

async function copyToClipboard(k, flavours) {
  await k.execute(
    `const flavours = arguments[0];
     document.addEventListener('copy', (event) => {
       event.preventDefault();
       for (const [type, value] of Object.entries(flavours)) event.clipboardData.setData(type, value);
     }, { once: true, capture: true });`,
    flavours,
  );
  await pressKeys(k, 'ctrl+c');
}

describe('the text stays whole', () => {
  let k;
  before(async () => {
    k = await Kestrio.start({ drive: 'media' });
    await reachEditor(k);
  });
  after(async () => { await k?.stop(); });

  test('clear formatting over one or several blocks keeps every block and its text', async () => {
    const cases = [
      // from inside one paragraph to inside the next
      ['<div>Lorem <b>ipsum</b> dolor</div><div>sit <i>amet</i> consectetur</div>', [[0, 0], 3], [[1, 2], 3],
        '<div>Lorem ipsum dolor</div><div>sit amet consectetur</div>'],
      // list items, a heading (the anchor is not in it) and a paragraph
      ['<ul><li>o<b>n</b>e</li><li><u>two</u></li></ul><h2>Head <i>x</i></h2><div>after <b>b</b></div>', [[0, 0, 0], 1], [[2, 0], 2],
        '<ul><li>one</li><li>two</li></ul><h2>Head x</h2><div>after <b>b</b></div>'],
      // blocks with a look of their own: the selected ones lose it, the next one keeps it
      ['<div style="text-align: center">one <span style="color: red">red</span></div><div style="text-align: right">two</div><div style="text-align: right">three</div>',
        [[0, 0], 1], [[1, 0], 2], '<div>one red</div><div>two</div><div style="text-align: right">three</div>'],
      // inside one paragraph: only the selected part of a styled run loses its look
      ['<div>a <span style="font-family: Georgia">styled text</span> b</div>', [[0, 1, 0], 2], [[0, 1, 0], 6],
        '<div>a <span style="font-family: Georgia">st</span>yled<span style="font-family: Georgia"> text</span> b</div>'],
    ];
    for (const [html, start, end, expected] of cases) {
      await setSheet(k, html, start, end);
      const text = await sheetText(k);
      const selected = await selectedText(k);
      await click(k, 'clear-format-btn');
      await sleep(100);
      assert.equal(await sheetHtml(k), expected, html);
      assert.equal(await sheetText(k), text, `the text is unchanged: ${html}`);
      assert.equal(await selectedText(k), selected, `the same text stays selected: ${html}`);
    }
  });

  test('a comment over several blocks wraps each part in place; removing it gives back the markup from before', async () => {
    const cases = [
      ['<div>Lorem ipsum dolor</div><div>sit amet consectetur</div>', [[0, 0], 6], [[1, 0], 8], ['ipsum dolor', 'sit amet'], ':last-child'],
      ['<ul><li>one</li><li>two <i>it</i></li></ul><h1>Head</h1><div>after</div>', [[0, 0, 0], 1], [[2, 0], 2],
        ['ne', 'two it', 'Head', 'af'], ':last-child'],
      ['<h2>Whole heading</h2><div>x</div>', [[0, 0], 0], [[0, 0], 13], ['Whole heading'], ':first-child'],
    ];
    for (const [html, start, end, parts, removeIn] of cases) {
      await setSheet(k, html, start, end);
      const before = await blocks(k);
      await rightClick(k, '#editor-container > :first-child');
      await select(k, start, end);
      await click(k, 'context-add-comment');
      await (await waitForId(k, 'comment-textarea')).sendKeys('uwaga');
      await click(k, 'comment-save');
      assert.deepEqual(await blocks(k), before, `blocks and text unchanged: ${html}`);
      const spans = await k.execute(`return [...document.querySelectorAll('#editor-container [data-comment]')]
        .map((s) => [s.textContent, s.getAttribute('data-comment'), s.title, s.getAttribute('data-comment-id')]);`);
      assert.deepEqual(spans.map((s) => s.slice(0, 3)), parts.map((p) => [p, 'uwaga', 'uwaga']), html);
      assert.equal(new Set(spans.map((s) => s[3])).size, 1, 'the parts belong to one comment');

      // the caret in one part removes the whole comment
      await rightClick(k, `#editor-container > ${removeIn} span[data-comment]`, 10);
      await click(k, 'context-remove-comment');
      assert.equal(await sheetHtml(k), html);
    }
  });

  test('every tool acts on the selection the candidate sees, also after a drag that ends over the margin', async () => {
    const calculatorInsert = async () => {
      await click(k, 'calculator-btn');
      await (await waitForId(k, 'calc-a')).sendKeys('2');
      await (await waitForId(k, 'calc-b')).sendKeys('3');
      await click(k, 'calc-insert');
      await click(k, 'calc-close');
    };
    const cases = [
      ['§', () => clickCommand(k, 'section-sign'), '<div>alpha §</div><div>second line</div>'],
      ['bold', () => clickCommand(k, 'bold'), '<div>alpha <b>beta gamma</b></div><div>second line</div>'],
      ['Wstaw wynik', calculatorInsert, '<div>alpha 5</div><div>second line</div>'],
      ['heading', async () => {
        await k.execute(`const s = document.getElementById('header-select'); s.value = 'h1'; s.dispatchEvent(new Event('change'));`);
      }, '<h1>alpha beta gamma</h1><div>second line</div>'],
      ['clear formatting', () => click(k, 'clear-format-btn'), '<div>alpha beta gamma</div><div>second <b>line</b></div>'],
    ];
    for (const [name, press, expected] of cases) {
      // the caret was last in the second line, where a stale kept selection would act
      await setSheet(k, name === 'clear formatting' ? '<div>alpha <b>beta</b> gamma</div><div>second <b>line</b></div>'
        : '<div>alpha beta gamma</div><div>second line</div>', [[1, 0], 2]);
      const margin = await k.execute(`const r = document.getElementById('editor-container').getBoundingClientRect();
        return Math.round(r.right + 60);`);
      const [x, y] = await charPoint(k, 'beta');
      await drag(k, [x, y], [margin, y]);
      await waitFor(async () => (await selectedText(k)) === 'beta gamma', 5000, `${name}: the selection the candidate sees`);
      await press();
      await waitFor(async () => (await sheetHtml(k)) === expected, 5000, `${name}: ${expected}`);
    }
  });

  test('one Ctrl+Z undoes exactly the last insertion and Ctrl+Y brings it back', async () => {
    const cases = [
      ['§', () => clickCommand(k, 'section-sign'), 'abxy§c'],
      ['Tab', () => pressKeys(k, 'Tab'), `abxy${NBSP.repeat(4)}c`],
      ['plain-text paste', async () => {
        await copyToClipboard(k, { 'text/plain': 'wklejony tekst' });
        await pressKeys(k, 'ctrl+v');
      }, 'abxywklejony tekstc'],
      ['Wstaw wynik', async () => {
        await click(k, 'calculator-btn');
        await (await waitForId(k, 'calc-a')).sendKeys('6');
        await (await waitForId(k, 'calc-b')).sendKeys('7');
        await k.execute(`document.getElementById('calc-op').value = '*';`);
        await click(k, 'calc-insert');
        await click(k, 'calc-close');
      }, 'abxy42c'],
    ];
    for (const [name, insert, inserted] of cases) {
      await setSheet(k, '<div>abc</div>', [[0, 0], 2]);
      await typeText(k, 'xy');
      await waitFor(async () => (await sheetText(k)) === 'abxyc', 5000, `${name}: typed`);
      await insert();
      await waitFor(async () => (await sheetText(k)).replaceAll(' ', NBSP) === inserted.replaceAll(' ', NBSP), 5000, `${name}: inserted`);
      await pressKeys(k, 'ctrl+z');
      await waitFor(async () => (await sheetText(k)) === 'abxyc', 5000, `${name}: one Ctrl+Z takes back the insertion and only it`);
      await pressKeys(k, 'ctrl+y');
      await waitFor(async () => (await sheetText(k)).replaceAll(' ', NBSP) === inserted.replaceAll(' ', NBSP), 5000, `${name}: Ctrl+Y brings it back`);
      assert.equal(await k.execute('return document.activeElement.id'), 'editor-container');
    }
  });

  // The caret at the end of a bold word, a blank and the next word after it:
  // what goes in there leaves the blank where it was, as typing does.
  test('an insertion at the end of a bold word keeps the blank after it', async () => {
    const cases = [
      ['typed', () => typeText(k, '5')],
      ['§', () => clickCommand(k, 'section-sign'), '§'],
      ['plain-text paste', async () => {
        await copyToClipboard(k, { 'text/plain': '5' });
        await pressKeys(k, 'ctrl+v');
      }],
      ['Wstaw wynik', async () => {
        await click(k, 'calculator-btn');
        await (await waitForId(k, 'calc-a')).sendKeys('2');
        await (await waitForId(k, 'calc-b')).sendKeys('3');
        await click(k, 'calc-insert');
        await click(k, 'calc-close');
      }],
    ];
    for (const [name, insert, inserted = '5'] of cases) {
      await setSheet(k, '<div><b>abc</b> i dalszy tekst</div>', [[0, 0, 0], 3]);
      await insert();
      await waitFor(async () => plain(await sheetText(k)) === `abc${inserted} i dalszy tekst`, 5000, `${name}: the blank kept`)
        .catch(async (error) => { throw new Error(`${error.message}: ${await sheetHtml(k)}`); });
    }
  });

  test('markup dropped into the sheet is cleaned as a paste, goes in where it is dropped and is one undo step', async () => {
    // A drop as the engine delivers it, with flavours no page element could hold.
    await setSheet(k, '<div>start here</div>', [[0, 0], 0]);
    const markup = '<p><b onclick="window.__ran=1">fett</b> <i>kursiv</i><img src="x.png" onerror="window.__ran=2">' +
      '<script>window.__ran=3</script><a href="javascript:window.__ran=4">l</a></p>';
    await k.execute(`const [markup] = arguments;
      const data = new DataTransfer();
      data.setData('text/html', markup);
      data.setData('text/plain', 'fett kursiv l');
      const [x, y] = (() => { const t = document.querySelector('#editor-container div').firstChild;
        const r = document.createRange(); r.setStart(t, 6); r.setEnd(t, 7); const b = r.getBoundingClientRect(); return [b.x + 1, b.y + b.height / 2]; })();
      document.querySelector('#editor-container div').dispatchEvent(new DragEvent('drop', { dataTransfer: data, clientX: x, clientY: y, bubbles: true, cancelable: true }));`,
    markup);
    await waitFor(async () => (await sheetText(k)).includes('kursiv'), 5000, 'dropped');
    const html = await sheetHtml(k);
    assert.match(html, /<b>fett<\/b> <i>kursiv<\/i><img src="x.png"><a>l<\/a>/);
    assert.doesNotMatch(html, /onclick|onerror|script|javascript/);
    assert.equal(plain(await sheetText(k)), 'start fett kursivlhere', 'in at the drop point');
    await k.execute('document.querySelector("#editor-container a").click(); document.querySelector("#editor-container b").click();');
    assert.equal(await k.execute('return window.__ran === undefined'), true);
    await pressKeys(k, 'ctrl+z');
    await waitFor(async () => (await sheetHtml(k)) === '<div>start here</div>', 5000, 'the drop taken back in one step');

    // A real drag of markup from elsewhere on the page into the sheet.
    await setSheet(k, '<div>start here</div>');
    await k.execute(`const source = document.createElement('div');
      source.id = 'drag-source';
      Object.assign(source.style, { position: 'fixed', left: '1060px', top: '300px', zIndex: '30000', background: '#fff', fontSize: '20px' });
      source.innerHTML = '<b onclick="window.__ran=5">fett</b> <i onmouseover="window.__ran=6">kurs</i>';
      document.body.appendChild(source);
      document.activeElement.blur();
      const range = document.createRange(); range.selectNodeContents(source);
      getSelection().removeAllRanges(); getSelection().addRange(range);`);
    const from = await k.execute('const r = document.querySelector("#drag-source i").getBoundingClientRect(); return [Math.round(r.x + 5), Math.round(r.y + r.height / 2)];');
    const to = await charPoint(k, 'here', 0);
    await drag(k, from, to);
    await waitFor(async () => (await sheetText(k)).includes('kurs'), 5000, 'dragged in');
    const dropped = await sheetHtml(k);
    assert.match(dropped, /fett<\/b>/);
    assert.match(dropped, /kurs<\/i>/);
    assert.doesNotMatch(dropped, /onclick|onmouseover|__ran/);
    assert.match(plain(await sheetText(k)), /^start fett *kurshere$/);
    await k.execute('document.getElementById("drag-source").remove()');
  });
});
