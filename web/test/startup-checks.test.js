import { test } from 'node:test';
import assert from 'node:assert/strict';

import { closablePids, displayScaleText, filterUserPrograms, isExamDrivePath, programLine } from '../src/programs.js';
import { keyFilterAction, lockModeFrom } from '../src/startup.js';
import { blockedAppMessage } from '../src/blocked-apps.js';
import { identityCode, isCodeAcceptable } from '../src/identity.js';

test('lock mode is 1 only for a blokapp that reads as the number 1', () => {
  const cases = [
    [{ blokapp: 1 }, 1],
    [{ blokapp: '1' }, 1],
    [{ blokapp: 0 }, 0],
    [{ blokapp: 2 }, 0],
    [{ blokapp: 'x' }, 0],
    [{ blokapp: null }, 0],
    [{}, 0],
    [null, 0],
    ['1', 0],
  ];
  for (const [flags, mode] of cases) assert.equal(lockModeFrom(flags), mode, JSON.stringify(flags));
});

test('the key filter cancels reloading and logs copying and pasting', () => {
  const key = (k, mods = {}) => keyFilterAction({ key: k, ctrlKey: false, metaKey: false, ...mods });
  assert.deepEqual(key('F5'), { cancel: true });
  assert.deepEqual(key('r', { ctrlKey: true }), { cancel: true });
  assert.deepEqual(key('r', { metaKey: true }), { cancel: true });
  assert.deepEqual(key('c', { ctrlKey: true }), { log: 'Uzyto ctrl+c' });
  assert.deepEqual(key('v', { metaKey: true }), { log: 'Uzyto ctrl+v' });
  // only the lower-case letters, and only with Ctrl or Meta
  assert.equal(key('R', { ctrlKey: true }), null);
  assert.equal(key('C', { ctrlKey: true }), null);
  assert.equal(key('r'), null);
  assert.equal(key('c'), null);
});

test('a forbidden application is named in the security message', () => {
  assert.equal(blockedAppMessage('Gra <b>x</b>'), 'Wykryto uruchomioną niedozwoloną aplikację: Gra <b>x</b>!');
  for (const empty of ['', null, undefined]) {
    assert.equal(blockedAppMessage(empty), 'Wykryto uruchomioną niedozwoloną aplikację: Niedozwolona aplikacja!');
  }
});

test('the examination drive is a removable mount or a drive other than C', () => {
  const cases = [
    ['/media/jan/USB/kestrio', true],
    ['/Volumes/USB/kestrio', true],
    ['/run/media/jan/USB/kestrio', true],
    ['/run/kestrio', false],
    ['/run/mediax/kestrio', false],
    ['D:\\egzamin\\kestrio.exe', true],
    ['C:\\egzamin\\kestrio.exe', false],
    ['c:\\egzamin\\kestrio.exe', false],
    ['d:\\egzamin\\kestrio.exe', false],
    ['\\\\serwer\\udzial\\kestrio.exe', false],
    ['/home/jan/kestrio', false],
    ['/tmp/media/kestrio', false],
    ['/tmp/run/media/kestrio', false],
    ['', false],
    [null, false],
  ];
  for (const [path, passes] of cases) assert.equal(isExamDrivePath(path), passes, String(path));
});

test('the program list leaves out consoles and malformed entries', () => {
  const window = (exe, title, pid = 100) => ({ pid, exe, title });
  const answer = [
    window('notepad.exe', 'Bez tytułu — Notatnik', 11),
    window('/usr/bin/gedit', 'notatki <b>.txt</b>', 12),
    window(' CMD.EXE ', 'x'),
    window('WindowsTerminal.exe', 'Wiersz Polecenia'),
    window('pwsh.exe', 'x'),
    window('conhost.exe', 'Administrator: PowerShell'),
    window('conhost.exe', 'C:\\Windows\\system32\\cmd'),
    window('runner.exe', 'run -Command Get-Process'),
    window('x.exe', 'start /k foo'),
    window('editor.exe', 'commands.txt'),
    window('editor.exe', 'pwshell notes'),
    { pid: '7', exe: 'a.exe', title: 't' },
    { pid: 8, exe: null, title: 't' },
    { pid: 9, exe: 'b.exe' },
    null,
  ];
  assert.deepEqual(
    filterUserPrograms(answer).map((entry) => entry.pid),
    [11, 12, 100, 100],
  );
  assert.deepEqual(
    filterUserPrograms(answer).slice(2).map((entry) => entry.title),
    ['commands.txt', 'pwshell notes'],
  );
  for (const notAList of [null, undefined, {}, 'x']) assert.deepEqual(filterUserPrograms(notAList), []);
  assert.equal(programLine(answer[1]), '• PID 12 — /usr/bin/gedit — notatki <b>.txt</b>');
  assert.deepEqual(closablePids([{ pid: 5 }, { pid: 0 }, { pid: -3 }, { pid: NaN }, { pid: 4294967295 }]), [5, 4294967295]);
});

test('the display scale line', () => {
  assert.equal(displayScaleText({ scale_percent: 125, dpi: 120, is_100: false }),
    'Skalowanie ekranu (wymagane 100%) - obecnie:  125% (DPI 120)');
  assert.equal(displayScaleText({ is_100: false }), 'Skalowanie ekranu (wymagane 100%) - obecnie:  ?% (DPI ?)');
});

test('the identity code is the trimmed text of at least three characters', () => {
  assert.equal(isCodeAcceptable('ab'), false);
  assert.equal(isCodeAcceptable('  ab \t'), false);
  assert.equal(isCodeAcceptable(' abc '), true);
  assert.equal(identityCode(' abc '), 'abc');
  assert.equal(isCodeAcceptable('<a>'), true);
});
