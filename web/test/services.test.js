import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseHTML } from 'linkedom';

import { FILE_CODE_MAX_BYTES, backupFileName, backupText, cleanEditorHtml, cleanMarkupTree, fileNameCode } from '../src/services.js';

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

test('identity codes take a file-name form that stays one plain name in its folder', () => {
  const long = 'K'.repeat(200);
  const cases = [
    ['AB123', 'AB123'],
    ['A:12', 'A-12'],
    ['KR/12/2025', 'KR-12-2025'],
    ['a\\b', 'a-b'],
    ['..', '--'],
    ['.ukryty', '-ukryty'],
    ['x..y.', 'x..y.'],
    ['a b', 'a b'],
    ['<b>x</b>', '-b-x--b-'],
    ['"*?|', '----'],
    ['Łódź-7', 'Łódź-7'],
    ['a\u0000b\tc\u007f', 'a-b-c-'],
    ['x\ud800y\udc00', 'x-y-'],
    ['😀ok', '😀ok'],
  ];
  for (const [code, form] of cases) assert.equal(fileNameCode(code), form, JSON.stringify(code));

  const bytes = (text) => new TextEncoder().encode(text).length;
  // long codes are cut after whole characters and keep apart by their hash
  for (const code of [long, 'Ł'.repeat(200), '😀'.repeat(60)]) {
    const form = fileNameCode(code);
    assert.match(form, /~[0-9a-f]{8}$/, code);
    assert.ok(bytes(form) <= FILE_CODE_MAX_BYTES && bytes(form) > FILE_CODE_MAX_BYTES - 4, `${bytes(form)} bytes`);
    assert.ok(code.startsWith(form.slice(0, -9)), 'a prefix of the code');
    assert.equal(fileNameCode(code), form, 'the same code, the same form');
  }
  assert.equal(fileNameCode(long).length, FILE_CODE_MAX_BYTES);
  assert.notEqual(fileNameCode(long + 'A'), fileNameCode(long + 'B'));
  assert.equal(fileNameCode('K'.repeat(FILE_CODE_MAX_BYTES)), 'K'.repeat(FILE_CODE_MAX_BYTES), 'at the limit: unchanged');
});

test('backup names carry the file-name form of the stored code', () => {
  const storage = (value) => ({ getItem: () => value });
  const at = new Date(2025, 5, 1, 10, 3, 0);
  assert.equal(backupFileName(at, storage('KR/12/2025')), 'KR-12-2025_2025-06-01_10-03-00.json');
  assert.equal(backupFileName(at, storage('A:12')), 'A-12_2025-06-01_10-03-00.json');
});
