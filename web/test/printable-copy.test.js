import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseHTML } from 'linkedom';
import { printableCopy, splitIntoWords, TEXT_PX, wordPieces } from '../src/printable-copy.js';

// computed styles from the elements' own markup: tag names and data attributes
function ownStyle(element) {
  const lines = { U: 'underline', S: 'line-through' }[element.tagName] ?? 'none';
  return {
    textDecorationLine: element.getAttribute('data-line') ?? lines,
    fontSize: element.getAttribute('data-size') ?? '40px',
    color: element.getAttribute('data-color') ?? 'rgb(0, 0, 0)',
  };
}

test('text pieces: words and blanks apart', () => {
  const cases = [
    ['Zgodnie z art. 415', ['Zgodnie', ' ', 'z', ' ', 'art.', ' ', '415']],
    ['  dwa\u00a0słowa \n', ['  ', 'dwa', '\u00a0', 'słowa', ' \n']],
    ['jedno', ['jedno']],
    ['   ', ['   ']],
    ['', ['']],
  ];
  for (const [text, pieces] of cases) {
    assert.deepEqual(wordPieces(text), pieces, JSON.stringify(text));
    assert.equal(wordPieces(text).join(''), text);
  }
});

test('splitting keeps the copy\'s text and markup, gives a node per word, and answers the word nodes in order', () => {
  const { document } = parseHTML('<html><body><div id="c"><h2>Część 1</h2><div>Ala ma <b>kota i</b> psa. <u>pod kreślone słowa</u></div><p> </p></div></body></html>');
  const copy = document.getElementById('c');
  const before = copy.textContent;
  const { words } = splitIntoWords(copy, ownStyle);

  assert.equal(copy.textContent, before);
  assert.equal(copy.querySelectorAll('*').length, 5, 'no element added');
  assert.deepEqual(words.map((node) => node.data), ['Część', '1', 'Ala', 'ma', 'kota', 'i', 'psa.', 'pod', 'kreślone', 'słowa']);
  assert.ok(words.every((node) => node.isConnected));
  const bold = copy.querySelector('b');
  assert.deepEqual([...bold.childNodes].map((node) => node.data), ['kota', ' ', 'i']);
  assert.equal(copy.querySelector('p').childNodes.length, 1, 'a blank-only node stays as it is');
});

test('decorations are taken out of the copy where they start, with their lines, colour and size; nested ones add only their own', () => {
  const { document } = parseHTML(`<html><body><div id="c"><u data-color="rgb(200, 0, 0)">a <b>b <i>c</i></b> <span data-comment="x">d</span></u>
    <s>e <u data-size="20px">f</u></s> <b>g</b><span data-line="underline overline">h <u>i</u></span></div></body></html>`);
  const copy = document.getElementById('c');
  const { decorated } = splitIntoWords(copy, ownStyle);
  assert.deepEqual(decorated.map(({ element, lines, color, fontSize }) => [element.textContent, lines, color, fontSize]), [
    ['a b c d', ['underline'], [200, 0, 0], 40],
    ['e f', ['line-through'], [0, 0, 0], 40],
    ['f', ['underline'], [0, 0, 0], 20],
    ['h i', ['underline', 'overline'], [0, 0, 0], 40],
  ]);
  // the renderer is left nothing to draw: the elements with lines of their own have none inline
  for (const element of copy.querySelectorAll('u, s, [data-line]')) assert.equal(element.style.textDecorationLine, 'none');
  assert.equal(copy.querySelector('b').getAttribute('style'), null);
});

test('runs without a blank that may be wider than a line are answered, across elements', () => {
  const { document } = parseHTML(`<html><body><div id="c"><div>krótki tekst ${'x'.repeat(30)}<b>${'y'.repeat(30)}</b>.</div>
    <div data-size="10px">${'z'.repeat(60)} <u data-size="40px"> ${'w'.repeat(60)} </u></div></div></body></html>`);
  const copy = document.getElementById('c');
  // 30 + 30 + 1 characters at 40 px, up to 1.25 em each: 3,050 px; 60 at 10 px: 750 px
  const { words, longRuns } = splitIntoWords(copy, ownStyle, 1000);
  assert.deepEqual(longRuns.map((run) => run.map((node) => node.data)), [['x'.repeat(30), 'y'.repeat(30), '.'], ['w'.repeat(60)]]);
  assert.ok(longRuns.flat().every((node) => words.includes(node)));
});

test('absolute lengths of the sheet\'s markup are scaled with the text; the copy\'s own sizes are the page\'s', () => {
  const { document } = parseHTML(`<html><body><div id="c" style="zoom: 1.3"><blockquote style="margin: 0px 0px 0px 40px; border: none; padding: 0px;">wcięcie</blockquote>
    <span style="font-size: 12pt; margin-left: 1.5em">x</span><img src="a.png" width="100" height="50"><ul><li>punkt</li></ul></div></body></html>`);
  const copy = printableCopy(document.getElementById('c'), 16);
  const factor = TEXT_PX / 16;
  const px = (value) => `${Math.round(value * 1000) / 1000}px`;
  assert.equal(copy.querySelector('blockquote').getAttribute('style'), `margin: 0px 0px 0px ${px(40 * factor)}; border: none; padding: 0px;`);
  assert.equal(copy.querySelector('span').getAttribute('style'), `font-size: ${px(16 * factor)}; margin-left: 1.5em`, 'points as pixels; relative lengths stay');
  assert.deepEqual(['width', 'height'].map((name) => copy.querySelector('img').getAttribute(name)), [String(Math.round(100 * factor)), String(Math.round(50 * factor))]);
  // the copy: 190 mm wide, 11 pt text, lists 6 mm in and 6 mm padded, at 0.01 mm per pixel
  assert.equal(copy.style.width, '19000px');
  assert.equal(copy.style.fontSize, `${TEXT_PX}px`);
  assert.equal(Math.floor(TEXT_PX * (72 / 25.4)), 1100);
  assert.ok(TEXT_PX * 0.01 * (72 / 25.4) - 11 < 0.001);
  assert.deepEqual([copy.querySelector('ul').style.marginLeft, copy.querySelector('ul').style.paddingLeft], ['600px', '600px']);
});
