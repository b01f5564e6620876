import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseHTML } from 'linkedom';

import { backupFileName, backupText, cleanEditorHtml, cleanMarkupTree } from '../src/services.js';

const freshDocument = () => parseHTML('<!doctype html><html><body></body></html>').document;

function clean(html) {
  return cleanEditorHtml(html, freshDocument());
}

function nested(levels, inner) {
  return '<span>'.repeat(levels) + inner + '</span>'.repeat(levels);
}

test('cleaning unwraps needless spans and drops comments', () => {
  const cases = [
    ['<span><span style="color: red">A</span></span>', '<span>A</span>'],
    ['<span class="x"><span>A</span></span>', '<span class="x"><span>A</span></span>'],
    ['<p>A<!-- note --></p>', '<p>A</p>'],
    // text beside the only child element does not count as a second child
    ['<span>x<span data-comment="c">A</span>y</span>', '<span>xAy</span>'],
    // two child elements: nothing to unwrap
    ['<span><span>A</span><span>B</span></span>', '<span><span>A</span><span>B</span></span>'],
    ['<span><b>A</b></span>', '<span><b>A</b></span>'],
    ['<div><!-- a --><p>B<!-- b --></p></div>', '<div><p>B</p></div>'],
    ['Zażółć <b>gęślą</b> jaźń', 'Zażółć <b>gęślą</b> jaźń'],
  ];
  for (const [input, expected] of cases) assert.equal(clean(input), expected, input);
});

test('a chain of eleven spans takes four changing passes', () => {
  const { document } = parseHTML('<!doctype html><html><body></body></html>');
  const div = document.createElement('div');
  div.innerHTML = nested(11, 'A');
  assert.equal(cleanMarkupTree(div), 4);
  assert.equal(div.innerHTML, '<span>A</span>');
});

test('cleaning stops after ten passes', () => {
  // each pass halves such a chain, so 2000 levels are not done in ten passes
  const { document } = parseHTML('<!doctype html><html><body></body></html>');
  const div = document.createElement('div');
  div.innerHTML = nested(2000, 'A');
  assert.equal(cleanMarkupTree(div), 10);
  const left = div.querySelectorAll('span').length;
  assert.ok(left > 1 && left < 2000, `left ${left}`);
});

test('backup names use the stored code or "egzamin" and local time', () => {
  const storage = (value) => ({ getItem: (key) => (key === 'examUserId' ? value : null) });
  const newYearsEve = new Date(2025, 11, 31, 23, 59, 59);
  assert.equal(backupFileName(newYearsEve, storage(null)), 'egzamin_2025-12-31_23-59-59.json');
  assert.equal(backupFileName(newYearsEve, storage('')), 'egzamin_2025-12-31_23-59-59.json');
  assert.equal(backupFileName(new Date(2025, 1, 3, 9, 5, 7), storage('AB123')), 'AB123_2025-02-03_09-05-07.json');
  const throwing = { getItem: () => { throw new Error('denied'); } };
  assert.equal(backupFileName(new Date(2025, 0, 1, 0, 0, 0), throwing), 'egzamin_2025-01-01_00-00-00.json');
});

test('backup text has the fixed five-line layout', () => {
  const text = backupText('<p>Zażółć "cudzysłów" \\ \t\n\u0001</p>');
  assert.equal(
    text,
    '[\n  {\n    "html": "<p>Zażółć \\"cudzysłów\\" \\\\ \\t\\n\\u0001</p>"\n  }\n]',
  );
  assert.deepEqual(JSON.parse(text), [{ html: '<p>Zażółć "cudzysłów" \\ \t\n\u0001</p>' }]);
});
