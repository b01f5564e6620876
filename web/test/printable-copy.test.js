import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseHTML } from 'linkedom';
import { carryDecorations, splitIntoWords, wordPieces } from '../src/printable-copy.js';

test('text pieces: words and blanks apart, or blanks kept with their word where the text is decorated', () => {
  const cases = [
    ['Zgodnie z art. 415', false, ['Zgodnie', ' ', 'z', ' ', 'art.', ' ', '415']],
    ['  dwa\u00a0słowa \n', false, ['  ', 'dwa', '\u00a0', 'słowa', ' \n']],
    ['jedno', false, ['jedno']],
    ['   ', false, ['   ']],
    [' pod kreślone  tekst ', true, [' pod ', 'kreślone  ', 'tekst ']],
    ['   ', true, ['   ']],
    ['', false, ['']],
  ];
  for (const [text, decorated, pieces] of cases) {
    assert.deepEqual(wordPieces(text, decorated), pieces, JSON.stringify(text));
    assert.equal(wordPieces(text, decorated).join(''), text);
  }
});

test('splitting keeps the copy\'s text and markup, gives a node per word, and answers the word nodes in order', () => {
  const { document } = parseHTML('<html><body><div id="c"><h2>Część 1</h2><div>Ala ma <b>kota i</b> psa. <u>pod kreślone słowa</u></div><p> </p></div></body></html>');
  const copy = document.getElementById('c');
  const before = copy.textContent;
  const style = (element) => ({ textDecorationLine: element.tagName === 'U' ? 'underline' : 'none', fontSize: '40px' });
  const { words } = splitIntoWords(copy, style);

  assert.equal(copy.textContent, before);
  assert.equal(copy.querySelectorAll('*').length, 5, 'no element added');
  assert.deepEqual(words.map((node) => node.data), ['Część', '1', 'Ala', 'ma', 'kota', 'i', 'psa.', 'pod ', 'kreślone ', 'słowa']);
  assert.ok(words.every((node) => node.isConnected));
  const bold = copy.querySelector('b');
  assert.deepEqual([...bold.childNodes].map((node) => node.data), ['kota', ' ', 'i']);
  assert.equal(copy.querySelector('p').childNodes.length, 1, 'a blank-only node stays as it is');
});

// computed styles from the elements' own markup: tag names and inline lines
function ownStyle(element) {
  const lines = { U: 'underline', S: 'line-through' }[element.tagName] ?? 'none';
  return { textDecorationLine: element.getAttribute('data-line') ?? lines, fontSize: element.getAttribute('data-size') ?? '40px' };
}

test('decorations of the ancestors are carried down to every element inside them, and only there', () => {
  const { document } = parseHTML(`<html><body><div id="c"><u>a <b>b <i>c</i></b> <span data-comment="x">d</span></u>
    <s>e <u>f</u></s> <b>g</b><span data-line="overline">h <b>i</b></span></div></body></html>`);
  const copy = document.getElementById('c');
  const styles = carryDecorations(copy, ownStyle);
  const linesOf = (css) => styles.get(copy.querySelector(css)).lines;
  const cases = [
    ['u > b', ['underline']],
    ['u i', ['underline']],
    ['u > span', ['underline']],
    ['s > u', ['underline', 'line-through']],
    ['#c > b', []],
    ['span[data-line] > b', ['overline']],
  ];
  for (const [css, lines] of cases) {
    assert.deepEqual(linesOf(css), lines, css);
    const inline = copy.querySelector(css).style.textDecorationLine;
    assert.deepEqual(inline ? inline.split(' ') : [], css === '#c > b' ? [] : lines, `${css} inline`);
  }
  assert.equal(copy.querySelector('u').getAttribute('style'), null, 'an element with its own lines only is left as it is');
});

test('runs without a blank that may be wider than a line are answered, across elements', () => {
  const { document } = parseHTML(`<html><body><div id="c"><div>krótki tekst ${'x'.repeat(30)}<b>${'y'.repeat(30)}</b>.</div>
    <div data-size="10px">${'z'.repeat(60)} <u> ${'w'.repeat(60)} </u></div></div></body></html>`);
  const copy = document.getElementById('c');
  // 30 + 30 + 1 characters at 40 px, up to 1.25 em each: 3,050 px; 60 at 10 px: 750 px
  const { words, longRuns } = splitIntoWords(copy, ownStyle, 1000);
  assert.deepEqual(longRuns.map((run) => run.map((node) => node.data)), [['x'.repeat(30), 'y'.repeat(30), '.'], [` ${'w'.repeat(60)} `]]);
  assert.ok(longRuns.flat().every((node) => words.includes(node)));
});
