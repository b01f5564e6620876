import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createPowerDriveWatch, POWER_BANNER, DRIVE_BANNER } from '../src/editor/power-drive-watch.js';

// A host whose answers are scripted per command; every effect is recorded.
function harness(answers) {
  const effects = [];
  const deps = {
    invoke: async (command) => {
      effects.push(['call', command]);
      const queue = answers[command];
      const next = queue.length > 1 ? queue.shift() : queue[0];
      if (next instanceof Error) throw next;
      return next;
    },
    showBanner: (id, text, kind) => effects.push(['banner', id, text, kind]),
    removeBanner: (id) => effects.push(['remove', id]),
    toast: (text, kind) => effects.push(['toast', text, kind]),
    logEvent: (text) => effects.push(['sys', text]),
    logUserEvent: (text) => effects.push(['user', text]),
    warn: (text) => effects.push(['warn', text]),
  };
  return { watch: createPowerDriveWatch(deps), effects };
}

test('first checks: lost conditions show banners without log lines, failures count as present', async () => {
  const { watch, effects } = harness({ is_on_ac_power: [false], is_exam_drive_connected: [new Error('x')] });
  await watch.firstChecks();
  assert.deepEqual(effects.filter((e) => e[0] !== 'call'), [['banner', POWER_BANNER, 'Zasilanie odłączone', 'warn']]);
  assert.deepEqual(watch.state, { power: false, drive: true });
});

test('power lost and back: banner, toast and system-log lines once per change', async () => {
  const { watch, effects } = harness({
    is_on_ac_power: [true, false, false, true],
    is_exam_drive_connected: [true],
  });
  await watch.firstChecks();
  await watch.checkPowerAndDrive();
  await watch.checkPowerAndDrive();
  await watch.checkPowerAndDrive();
  assert.deepEqual(effects.filter((e) => e[0] !== 'call'), [
    ['banner', POWER_BANNER, 'Zasilanie odłączone', 'warn'],
    ['sys', 'Zasilanie  - brak, praca na baterii'],
    ['remove', POWER_BANNER],
    ['toast', 'Zasilanie podłączone', 'success'],
    ['sys', 'Zasilanie podlaczone'],
  ]);
});

test('drive back: Explorer windows closed and counted, banner removed, both logs', async () => {
  const { watch, effects } = harness({
    is_on_ac_power: [true],
    is_exam_drive_connected: [true, false, true, false, true],
    close_explorer_windows_on_usb_start: [2, 0],
  });
  await watch.firstChecks();
  await watch.checkPowerAndDrive();
  const lost = effects.filter((e) => e[0] !== 'call');
  assert.deepEqual(lost, [
    ['banner', DRIVE_BANNER, 'Pendrive odłączony — zareaguj i wepnij pendrive', 'error'],
    ['sys', '[SECURITY] Pendrive odłączony podczas egzaminu'],
    ['user', 'Pendrive odłączony podczas egzaminu'],
  ]);
  effects.length = 0;
  await watch.checkPowerAndDrive();
  assert.deepEqual(effects.filter((e) => e[0] !== 'call'), [
    ['sys', '[SECURITY] Zamknięto okna Explorera po ponownym podłączeniu pendrive: 2'],
    ['user', 'Zamknięto okna Explorera po reconnect pendrive: 2'],
    ['remove', DRIVE_BANNER],
    ['toast', 'Pendrive ponownie podłączony', 'success'],
    ['sys', '[SECURITY] Pendrive ponownie podłączony'],
    ['user', 'Pendrive ponownie podłączony'],
  ]);
  // a second return with no Explorer window open writes no Explorer line
  await watch.checkPowerAndDrive();
  effects.length = 0;
  await watch.checkPowerAndDrive();
  assert.equal(effects.some((e) => String(e[1]).includes('Explorer')), false);
  assert.ok(effects.some((e) => e[0] === 'remove' && e[1] === DRIVE_BANNER));
});

test('a failing check keeps the last state; the half after it still runs', async () => {
  const { watch, effects } = harness({
    is_on_ac_power: [true, new Error('gone'), false],
    is_exam_drive_connected: [true, false],
    close_explorer_windows_on_usb_start: [new Error('no')],
  });
  await watch.firstChecks();
  await watch.checkPowerAndDrive();
  assert.equal(watch.state.power, true);
  assert.equal(watch.state.drive, false);
  assert.ok(effects.some((e) => e[0] === 'banner' && e[1] === DRIVE_BANNER));
  await watch.checkPowerAndDrive();
  assert.equal(watch.state.power, false);
  assert.ok(effects.some((e) => e[0] === 'sys' && e[1] === 'Zasilanie  - brak, praca na baterii'));
});

test('a failing Explorer close still announces the reconnection', async () => {
  const { watch, effects } = harness({
    is_on_ac_power: [true],
    is_exam_drive_connected: [false, true],
    close_explorer_windows_on_usb_start: [new Error('no')],
  });
  await watch.firstChecks();
  effects.length = 0;
  await watch.checkPowerAndDrive();
  const kinds = effects.filter((e) => e[0] !== 'call').map((e) => e[0]);
  assert.deepEqual(kinds, ['warn', 'remove', 'toast', 'sys', 'user']);
});
