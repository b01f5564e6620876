import { test } from 'node:test';
import assert from 'node:assert/strict';
import { runSecretExit, isSecretExitCombination, isEditableFocus } from '../src/secret-exit.js';

function harness({ answer, valid, closeFails = false, exitFails = false }) {
  const calls = [];
  const deps = {
    ask: async () => answer,
    invoke: async (command, args) => {
      calls.push(args === undefined ? [command] : [command, args]);
      if (command === 'validate_secret_exit_password') {
        if (valid instanceof Error) throw valid;
        return valid;
      }
      if (command === 'really_close' && closeFails) throw 'refused';
      if (command === 'save_and_exit' && exitFails) throw 'refused too';
      return null;
    },
    logEvent: async (text) => calls.push(['sys', text]),
    logUserEvent: async (text) => calls.push(['user', text]),
    switchExamMode: (enabled) => calls.push(['exam-mode', enabled]),
    showWrongPassword: () => calls.push(['wrong-notice']),
    reportFailure: (text) => calls.push(['console', text]),
  };
  return { deps, calls };
}

test('no password typed: nothing is checked or logged', async () => {
  for (const answer of [undefined, '']) {
    const { deps, calls } = harness({ answer, valid: true });
    assert.equal(await runSecretExit(deps), 'cancelled');
    assert.deepEqual(calls, []);
  }
});

test('right password: both logs, examination mode off, then the program ends', async () => {
  const { deps, calls } = harness({ answer: 'tajne', valid: true });
  assert.equal(await runSecretExit(deps), 'closing');
  assert.deepEqual(calls, [
    ['validate_secret_exit_password', { password: 'tajne' }],
    ['sys', 'Tajne wyjście: poprawne hasło'],
    ['user', 'Wejście do panelu admina - poprawne hasło'],
    ['exam-mode', false],
    ['really_close'],
  ]);
});

test('wrong password, or a check that fails, keeps the examination going', async () => {
  for (const valid of [false, new Error('no store')]) {
    const { deps, calls } = harness({ answer: 'zle', valid });
    assert.equal(await runSecretExit(deps), 'wrong');
    assert.deepEqual(calls.slice(1), [
      ['sys', 'Tajne wyjście: niepoprawne hasło'],
      ['user', 'Tajne wyjście do panelu admina: niepoprawne hasło'],
      ['wrong-notice'],
    ]);
  }
});

test('a refused close falls back to save_and_exit, and reports when that fails too', async () => {
  const { deps, calls } = harness({ answer: 'tajne', valid: true, closeFails: true, exitFails: true });
  await runSecretExit(deps);
  assert.deepEqual(calls.slice(-3), [['really_close'], ['save_and_exit'], ['console', 'Sekretne zamknięcie nie powiodło się:']]);
});

test('the combination and where the focus may be', () => {
  const key = (over) => ({ ctrlKey: false, metaKey: false, shiftKey: true, key: 'Q', ...over });
  assert.equal(isSecretExitCombination(key({ ctrlKey: true })), true);
  assert.equal(isSecretExitCombination(key({ metaKey: true, key: 'q' })), true);
  assert.equal(isSecretExitCombination(key({ ctrlKey: true, shiftKey: false })), false);
  assert.equal(isSecretExitCombination(key({})), false);
  assert.equal(isSecretExitCombination(key({ ctrlKey: true, key: 'w' })), false);
  assert.equal(isEditableFocus({ tagName: 'INPUT' }), true);
  assert.equal(isEditableFocus({ tagName: 'TEXTAREA' }), true);
  assert.equal(isEditableFocus({ tagName: 'DIV', isContentEditable: true }), true);
  assert.equal(isEditableFocus({ tagName: 'BODY', isContentEditable: false }), false);
  assert.equal(isEditableFocus(null), false);
});
