import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  CONFIRM_DELAY_MS,
  RELOOK_INTERVAL_MS,
  createForeignWindowMonitor,
  exeFileName,
  foregroundOf,
  isAllowedProgram,
  programPart,
} from '../src/monitor.js';

test('file names and program parts', () => {
  const names = [
    ['C:\\Windows\\System32\\CMD.EXE', 'cmd.exe'],
    ['/usr/bin/gedit', 'gedit'],
    ['  C:/x/Notepad.exe  ', 'notepad.exe'],
    ['C:\\dir\\', ''],
    ['', ''],
    [undefined, ''],
    [null, ''],
  ];
  for (const [input, expected] of names) assert.equal(exeFileName(input), expected, String(input));
  assert.equal(programPart('C:\\a\\b.exe - Tytuł - z myślnikiem'), 'C:\\a\\b.exe');
  assert.equal(programPart('/usr/bin/xterm'), '/usr/bin/xterm');
  assert.equal(programPart(null), '');
  assert.ok(isAllowedProgram('D:\\Tools\\PING.exe'));
  assert.ok(!isAllowedProgram('D:\\Tools\\ping.exe.bak'));
  // Only the host's mark makes a window the program's own.
  assert.deepEqual(foregroundOf({ own: true, window: '/media/a/EGZ - 12/kestrio - kestrio' }),
    { own: true, part: '/media/a/EGZ' });
  assert.deepEqual(foregroundOf({ own: false, window: '/tmp/kestrio - kestrio' }), { own: false, part: '/tmp/kestrio' });
  for (const answer of ['/media/usb/kestrio - kestrio', { own: 'true', window: 'x' }, null, undefined]) {
    assert.equal(foregroundOf(answer).own, false, JSON.stringify(answer));
  }
});

// A fake desktop: the foreground answer, a clock and timers under the test's control.
const OWN_WINDOW = { own: true, window: '/media/usb/kestrio - kestrio' };

function harness() {
  let clock = 1_000_000;
  let nextId = 1;
  const timers = new Map();
  const shown = [];
  const errors = [];
  const desktop = { front: OWN_WINDOW, fail: false, holding: false, held: [] };
  const monitor = createForeignWindowMonitor({
    async invoke(command) {
      if (command === 'check_active_window') {
        // The answer is the front when asked; a held one comes when the test lets it go.
        const { front, fail } = desktop;
        if (desktop.holding) await new Promise((resolve) => desktop.held.push(resolve));
        if (fail) throw 'Błąd zapytania';
        return front;
      }
      throw `Command ${command} not found`;
    },
    showWarning: (part) => shown.push(part),
    now: () => clock,
    setTimer(fn, ms) {
      const id = nextId++;
      timers.set(id, { fn, at: clock + ms });
      return id;
    },
    clearTimer: (id) => timers.delete(id),
    logError: (...args) => errors.push(args),
  });
  const settle = () => new Promise((resolve) => setImmediate(resolve));
  return {
    monitor,
    desktop,
    shown,
    errors,
    timers,
    now: () => clock,
    // A foreign window, unless given as the host's whole answer.
    async leaveTo(front) {
      desktop.front = typeof front === 'string' ? { own: false, window: front } : front;
      await monitor.onBlur();
    },
    async comeBack() {
      desktop.front = OWN_WINDOW;
      monitor.onFocus();
      await settle();
    },
    // The host's answers from here on wait until `answer(i)` lets the i-th of them go.
    holdAnswers() {
      desktop.holding = true;
    },
    async answer(i) {
      desktop.held[i]();
      await settle();
    },
    async advance(ms) {
      clock += ms;
      for (const [id, timer] of [...timers]) {
        if (timer.at <= clock) {
          timers.delete(id);
          await timer.fn();
        }
      }
    },
  };
}

const EDITOR = 'C:\\Program Files\\Edytor\\edytor.exe - Dokument';

test('a foreign program in front for the whole delay shows the warning with its path', async () => {
  const h = harness();
  h.monitor.enable();
  await h.leaveTo(EDITOR);
  await h.advance(CONFIRM_DELAY_MS - 1);
  assert.deepEqual(h.shown, []);
  await h.advance(1);
  assert.deepEqual(h.shown, ['C:\\Program Files\\Edytor\\edytor.exe']);
  // one warning at a time; switching monitoring on again allows a later one
  await h.leaveTo(EDITOR);
  await h.advance(CONFIRM_DELAY_MS);
  assert.equal(h.shown.length, 1);
  h.monitor.enable();
  await h.leaveTo(EDITOR);
  await h.advance(CONFIRM_DELAY_MS);
  assert.equal(h.shown.length, 2);
});

test('coming back before the delay shows nothing', async () => {
  const h = harness();
  h.monitor.enable();
  await h.leaveTo(EDITOR);
  await h.advance(9000);
  await h.comeBack();
  assert.equal(h.timers.size, 0);
  await h.advance(5000);
  assert.deepEqual(h.shown, []);
  assert.equal(h.monitor.state.foreignPending, false);
});

test('allowed programs and the program\'s own windows are ignored; a program named like it is foreign', async () => {
  const ignored = [
    'C:\\Windows\\System32\\cmd.exe - Wiersz polecenia',
    'c:\\tools\\PING.EXE',
    OWN_WINDOW,
    // Its own window whatever its path holds, a select's list included.
    { own: true, window: '/media/ola/EGZ - 12/kestrio - kestrio' },
    { own: true, window: '/media/ola/EGZ - 12/kestrio - ' },
  ];
  for (const front of ignored) {
    const h = harness();
    h.monitor.enable();
    await h.leaveTo(front);
    assert.equal(h.monitor.state.confirmTimer, null, JSON.stringify(front));
    assert.equal(h.monitor.state.foreignPending, false, JSON.stringify(front));
  }
  for (const front of ['E:\\Kestrio-Copy.EXE - kestrio', 'E:\\kestrio_old.exe', '/tmp/x/kestrio - kestrio']) {
    const h = harness();
    h.monitor.enable();
    await h.leaveTo(front);
    await h.advance(CONFIRM_DELAY_MS);
    assert.deepEqual(h.shown, [programPart(front)], front);
  }
});

test('the program\'s own window in front at the confirmation shows nothing', async () => {
  const h = harness();
  h.monitor.enable();
  // The focus left to the program's own list while the host answered about a foreign one.
  await h.leaveTo(EDITOR);
  h.desktop.front = { own: true, window: '/media/ola/EGZ - 12/kestrio - kestrio' };
  await h.advance(CONFIRM_DELAY_MS);
  assert.deepEqual(h.shown, []);
  assert.equal(h.monitor.state.foreignPending, false);
  // A foreign program's path is shown up to its first " - ", as always.
  await h.leaveTo('/media/ola/EGZ - 12/gra - Gra');
  await h.advance(CONFIRM_DELAY_MS);
  assert.deepEqual(h.shown, ['/media/ola/EGZ']);
});

test('a second foreign program within the delay shows nothing', async () => {
  const h = harness();
  h.monitor.enable();
  await h.leaveTo(EDITOR);
  h.desktop.front = { own: false, window: 'C:\\Gry\\pasjans.exe - Pasjans' };
  await h.advance(CONFIRM_DELAY_MS);
  assert.deepEqual(h.shown, []);
  assert.equal(h.monitor.state.foreignPending, false);
});

test('with monitoring off no departure leads to a warning', async () => {
  const h = harness();
  await h.leaveTo(EDITOR);
  await h.advance(CONFIRM_DELAY_MS);
  assert.deepEqual(h.shown, []);
  // switching off cancels a pending confirmation
  h.monitor.enable();
  await h.leaveTo(EDITOR);
  h.monitor.disable();
  assert.equal(h.timers.size, 0);
  await h.advance(CONFIRM_DELAY_MS);
  assert.deepEqual(h.shown, []);
});

test('an allowance covers one departure and ends when the focus returns', async () => {
  const h = harness();
  h.monitor.enable();
  h.monitor.allowExternal();
  await h.leaveTo(EDITOR);
  assert.equal(h.timers.size, 0);
  await h.comeBack();
  assert.equal(h.monitor.state.externalAllowed, false);
  await h.leaveTo(EDITOR);
  await h.advance(CONFIRM_DELAY_MS);
  assert.equal(h.shown.length, 1);
});

test('suppression ignores departures until its end; bad durations count as zero', async () => {
  const h = harness();
  h.monitor.enable();
  h.monitor.suppressFor(3000.9);
  await h.advance(2999);
  await h.leaveTo(EDITOR);
  assert.equal(h.timers.size, 0);
  await h.advance(1);
  await h.leaveTo(EDITOR);
  assert.equal(h.timers.size, 1);
  for (const bad of [-5, NaN, Infinity, '9000']) {
    h.monitor.suppressFor(bad);
    assert.equal(h.monitor.state.suppressUntil, h.now(), String(bad));
    await h.comeBack();
    await h.leaveTo(EDITOR);
    assert.equal(h.timers.size, 1, String(bad));
  }
});

test('failing host queries never show a warning', async () => {
  const h = harness();
  h.monitor.enable();
  h.desktop.fail = true;
  await h.leaveTo(EDITOR);
  assert.equal(h.monitor.state.confirmTimer, null);
  assert.equal(h.errors.length, 1);
  // looked at again while the focus stays away, without a console line each time
  for (let i = 0; i < 4; i++) await h.advance(RELOOK_INTERVAL_MS);
  assert.equal(h.errors.length, 1);
  assert.equal(h.monitor.state.confirmTimer, null);
  h.desktop.fail = false;
  await h.leaveTo(EDITOR);
  h.desktop.fail = true;
  await h.advance(CONFIRM_DELAY_MS);
  assert.deepEqual(h.shown, []);
  assert.equal(h.monitor.state.foreignPending, false);
  assert.equal(h.errors.length, 2);
});

// The window manager may name the window in front only after the page was told
// that it lost the focus: the first look finds the program's own window, or
// none at all (the host's query fails), or an allowed program on the way.
test('a foreign program that the host names only after the focus left is still reported', async () => {
  const firstLooks = [['own window', OWN_WINDOW], ['no window', null], ['allowed program', 'C:\\Windows\\cmd.exe - cmd']];
  for (const [label, first] of firstLooks) {
    const h = harness();
    h.monitor.enable();
    h.desktop.fail = first === null;
    await h.leaveTo(first ?? EDITOR);
    // still the same after some looks (the program's own select list stays open so)
    for (let i = 0; i < 6; i++) await h.advance(RELOOK_INTERVAL_MS);
    assert.equal(h.monitor.state.confirmTimer, null, label);
    h.desktop.fail = false;
    h.desktop.front = { own: false, window: EDITOR };
    await h.advance(RELOOK_INTERVAL_MS);
    await h.advance(CONFIRM_DELAY_MS - 1);
    assert.deepEqual(h.shown, [], label);
    await h.advance(1);
    assert.deepEqual(h.shown, ['C:\\Program Files\\Edytor\\edytor.exe'], label);
    // found, the monitor stops looking
    assert.equal(h.timers.size, 0, label);
  }
});

test('the looks end when the focus comes back or monitoring is off, and belong to their own departure', async () => {
  const foreign = { own: false, window: EDITOR };
  // the focus back between two looks
  let h = harness();
  h.monitor.enable();
  await h.leaveTo(OWN_WINDOW);
  await h.advance(RELOOK_INTERVAL_MS);
  await h.comeBack();
  assert.equal(h.timers.size, 0);
  h.desktop.front = foreign;
  await h.advance(CONFIRM_DELAY_MS * 2);
  assert.deepEqual(h.shown, []);

  // the focus back while the host answers a look about a foreign program
  h = harness();
  h.monitor.enable();
  await h.leaveTo(OWN_WINDOW);
  h.holdAnswers();
  h.desktop.front = foreign;
  const look = h.advance(RELOOK_INTERVAL_MS);
  await h.comeBack();
  await h.answer(0);
  await look;
  assert.equal(h.timers.size, 0);
  assert.equal(h.monitor.state.foreignPending, false);
  await h.advance(CONFIRM_DELAY_MS * 2);
  assert.deepEqual(h.shown, []);

  // the answer about an earlier departure, late, leaves the looks of the next one alone
  h = harness();
  h.monitor.enable();
  h.holdAnswers();
  const firstDeparture = h.monitor.onBlur();
  h.monitor.onFocus();
  const secondDeparture = h.monitor.onBlur();
  await h.answer(1);
  await h.answer(0);
  await Promise.all([firstDeparture, secondDeparture]);
  h.desktop.holding = false;
  h.desktop.front = foreign;
  await h.advance(RELOOK_INTERVAL_MS);
  await h.advance(CONFIRM_DELAY_MS);
  assert.deepEqual(h.shown, ['C:\\Program Files\\Edytor\\edytor.exe']);

  // monitoring switched off while looking, or off from the start
  h = harness();
  h.monitor.enable();
  await h.leaveTo(OWN_WINDOW);
  h.monitor.disable();
  assert.equal(h.timers.size, 0);
  h = harness();
  await h.leaveTo(OWN_WINDOW);
  assert.equal(h.timers.size, 0);
});
