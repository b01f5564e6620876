import { test } from 'node:test';
import assert from 'node:assert/strict';
import { outdentCut } from '../src/editor/indent.js';

const NBSP = '\u00a0';

test('Shift+Tab removes up to four spaces, else one tab, else nothing', () => {
  const cases = [
    ['word     ', { from: 5, to: 9 }],
    [`word${NBSP}`, { from: 4, to: 5 }],
    [`a ${NBSP} ${NBSP}`, { from: 1, to: 5 }],
    ['word\t', { from: 4, to: 5 }],
    ['word\t ', { from: 5, to: 6 }],
    ['word', null],
    ['', null],
  ];
  for (const [text, cut] of cases) assert.deepEqual(outdentCut(text, text.length), cut, JSON.stringify(text));
  // only what lies before the caret counts
  assert.deepEqual(outdentCut('ab  cd', 4), { from: 2, to: 4 });
  assert.equal(outdentCut('ab  cd', 6), null);
});
