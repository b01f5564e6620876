import { test } from 'node:test';
import assert from 'node:assert/strict';
import { storedZoomFactor, zoomStepIn, zoomStepOut, zoomPercent } from '../src/editor/zoom.js';
import { computeCalculatorResult, resultText } from '../src/editor/calculator.js';
import { msUntilNextMinute } from '../src/editor/clock.js';
import { shortcutCommand } from '../src/editor/toolbar.js';

test('stored zoom factor is read, defaulted and kept within 50-300 %', () => {
  const cases = [
    [null, null],
    ['', null],
    ['0', 1],
    ['abc', 1],
    ['5', 3],
    ['0.3', 0.5],
    ['1.2345', 1.2345],
    ['1.1', 1.1],
  ];
  for (const [stored, factor] of cases) assert.equal(storedZoomFactor(stored), factor, `stored ${stored}`);
  assert.equal(zoomPercent(1.2345), 123);
  assert.equal(zoomPercent(1.125), 113);
});

test('zoom steps round to hundredths and stop at the limits', () => {
  assert.equal(zoomStepIn(1.2345), 1.33);
  assert.equal(zoomStepIn(1), 1.1);
  assert.equal(zoomStepIn(1.1), 1.2);
  assert.equal(zoomStepOut(1.1), 1);
  assert.equal(zoomStepIn(3), 3);
  assert.equal(zoomStepOut(0.5), 0.5);
  assert.equal(zoomStepIn(2.95), 3);
  let factor = 1;
  for (let i = 0; i < 30; i += 1) factor = zoomStepOut(factor);
  assert.equal(factor, 0.5);
});

test('calculator operations, empty fields and errors', () => {
  const cases = [
    ['20', '%', '150', '30'],
    ['', '+', '', '0'],
    ['5', '/', '', 'Błąd'],
    ['5', '/', '0', 'Błąd'],
    ['0.1', '+', '0.2', '0.30000000000000004'],
    ['7', '-', '10', '-3'],
    ['1e200', '*', '1e200', 'Infinity'],
    ['1000000000', '*', '1000000000000', '1e+21'],
    ['1', '/', '8', '0.125'],
    ['1', '^', '2', 'Błąd'],
  ];
  for (const [a, op, b, shown] of cases) {
    assert.equal(resultText(computeCalculatorResult(a, op, b)), shown, `${a} ${op} ${b}`);
  }
});

test('calculator fields: a decimal comma or point, and no number from text that is none', () => {
  const cases = [
    ['2,5', '+', '1', '3.5'],
    ['2.5', '+', '1', '3.5'],
    ['-0,5', '*', '4', '-2'],
    [' 2,5 ', '-', ',5', '2'],
    ['+3.', '/', '2', '1.5'],
    ['1e3', '+', '1', '1001'],
    ['1,5E-3', '*', '1000', '1.5'],
    ['1e+21', '/', '1e21', '1'],
    ['12abc', '+', '1', 'Błąd'],
    ['2,5 zł', '+', '1', 'Błąd'],
    ['1,2,3', '+', '0', 'Błąd'],
    ['1 250,5', '+', '0', 'Błąd'],
    ['dwa i pół', '*', '2', 'Błąd'],
    ['Infinity', '+', '1', 'Błąd'],
    ['0x10', '+', '0', 'Błąd'],
    ['.', '+', '1', 'Błąd'],
    ['-', '+', '1', 'Błąd'],
    ['', '%', 'abc', 'Błąd'],
    ['', '-', '0,25', '-0.25'],
  ];
  for (const [a, op, b, shown] of cases) {
    assert.equal(resultText(computeCalculatorResult(a, op, b)), shown, `${a} ${op} ${b}`);
  }
});

test('the clock waits for the next full minute', () => {
  assert.equal(msUntilNextMinute(new Date(2025, 0, 1, 10, 0, 0, 0)), 60000);
  assert.equal(msUntilNextMinute(new Date(2025, 0, 1, 10, 0, 59, 500)), 500);
  assert.equal(msUntilNextMinute(new Date(2025, 0, 1, 10, 0, 12, 250)), 47750);
});

test('the shortcut keys of the toolbar: Ctrl (or Command) with B, I, U, Z, Y alone', () => {
  const cases = [
    [{ ctrlKey: true, key: 'b' }, 'bold'],
    [{ ctrlKey: true, key: 'I' }, 'italic'], // Caps Lock
    [{ metaKey: true, key: 'u' }, 'underline'],
    [{ ctrlKey: true, key: 'z' }, 'undo'],
    [{ ctrlKey: true, key: 'y' }, 'redo'],
    [{ ctrlKey: true, key: 'Unidentified', code: 'KeyU' }, 'underline'],
    [{ ctrlKey: true, shiftKey: true, key: 'Z' }, null],
    [{ ctrlKey: true, altKey: true, key: 'ż' }, null], // AltGr+Z where AltGr counts as Ctrl+Alt
    [{ key: 'b' }, null],
    [{ ctrlKey: true, key: 's' }, null],
    [{ ctrlKey: true, key: 'constructor' }, null],
  ];
  for (const [event, command] of cases) assert.equal(shortcutCommand(event), command, JSON.stringify(event));
});
