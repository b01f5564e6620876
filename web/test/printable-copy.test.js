import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseHTML } from 'linkedom';
import { splitIntoWords, wordPieces } from '../src/printable-copy.js';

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
  const style = (element) => ({ textDecorationLine: element.tagName === 'U' ? 'underline' : 'none' });
  const words = splitIntoWords(copy, style);

  assert.equal(copy.textContent, before);
  assert.equal(copy.querySelectorAll('*').length, 5, 'no element added');
  assert.deepEqual(words.map((node) => node.data), ['Część', '1', 'Ala', 'ma', 'kota', 'i', 'psa.', 'pod ', 'kreślone ', 'słowa']);
  assert.ok(words.every((node) => node.isConnected));
  const bold = copy.querySelector('b');
  assert.deepEqual([...bold.childNodes].map((node) => node.data), ['kota', ' ', 'i']);
  assert.equal(copy.querySelector('p').childNodes.length, 1, 'a blank-only node stays as it is');
});
