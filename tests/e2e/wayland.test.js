// A session that the program cannot lock down (Wayland): one screen that says
// so, one system-log line, no check, no lock, and a button that ends the
// program with 0 — on a compositor with a keyboard (weston nested in the
// harness's Xvfb, with Xwayland), on one without any input (weston headless),
// and on a plain X screen whose session says it is Wayland.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Desktop } from './lib/desktop.js';
import { EXECUTABLE, KEYRING_HELPER, ROOT } from './lib/kestrio.js';
import { run, sleep, stopProcess, track, untrack, waitFor } from './lib/processes.js';
import { Weston } from './lib/weston.js';

const PRESS = path.join(ROOT, 'tests/e2e/lib/press-button.py');
// Debian's own Python, which has the accessibility bindings (python3-gi, gir1.2-atspi-2.0).
const PYTHON = '/usr/bin/python3';
const HEADING = 'Egzamin wymaga sesji X11';
const BUTTON = 'Zamknij program';
const NOBODY = 65534;
const logLine = (reason) => new RegExp(String.raw`^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \| \[SECURITY\] Sesja Wayland \(`
  + reason.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')
  + String.raw`\) - egzamin wymaga sesji X11; pokazano informację o wyborze sesji X11, egzaminu nie rozpoczęto\n$`);

// The program from a drive folder of the desktop, started with `env` as root
// or, with `user` ({uid, gid, dir}), as that user from a drive inside `dir`;
// answers {done, output(), drive}: `done` resolves with {code, signal}.
function startProgram(desktop, name, env, user) {
  const drive = path.join(user ? user.dir : desktop.dir, `drive-${name}`);
  fs.mkdirSync(drive);
  for (const file of [EXECUTABLE, KEYRING_HELPER]) {
    const copy = path.join(drive, path.basename(file));
    fs.copyFileSync(file, copy);
    fs.chmodSync(copy, 0o755);
  }
  if (user) fs.chownSync(drive, user.uid, user.gid);
  let output = '';
  const ids = user ? { uid: user.uid, gid: user.gid } : {};
  const child = spawn(path.join(drive, 'kestrio'), [], { cwd: drive, env, stdio: ['ignore', 'pipe', 'pipe'], ...ids });
  track.pid(child.pid);
  child.stdout.on('data', (chunk) => { output += chunk; });
  child.stderr.on('data', (chunk) => { output += chunk; });
  let ended = null;
  const done = new Promise((resolve) => child.on('exit', (code, signal) => {
    untrack.pid(child.pid);
    ended = { code, signal };
    resolve(ended);
  }));
  return { child, drive, done, ended: () => ended, output: () => output };
}

function logs(drive) {
  const dir = path.join(drive, 'app_log');
  if (!fs.existsSync(dir)) return {};
  return Object.fromEntries(fs.readdirSync(dir).map((name) => [name, fs.readFileSync(path.join(dir, name), 'utf8')]));
}

// Every item of the desktop's keyring that belongs to the program.
async function keyringItems(desktop) {
  const r = await run('secret-tool', ['search', '--all', 'service', 'kestrio'], { env: desktop.env, check: false });
  return (r.stdout + r.stderr).trim();
}

// Keeps a copy of a screenshot where KESTRIO_E2E_SCREENSHOTS points, to look at.
function keep(file, name) {
  const dir = process.env.KESTRIO_E2E_SCREENSHOTS;
  if (dir) fs.copyFileSync(file, path.join(dir, `wayland-${name}.png`));
}

// The texts of the program's screen as the accessibility bus reads them.
async function screenTexts(env) {
  const r = await run(PYTHON, [PRESS, '--texts', 'kestrio', BUTTON, '20'], { env, check: false });
  assert.equal(r.code, 0, r.stderr);
  return r.stdout;
}

// What every session of this file must show: the notice stays up by itself,
// names the way out, wrote the one line and touched no lock; then `press`
// ends it with 0.
async function expectNotice(desktop, program, { reason, screenshot, press, a11yEnv }) {
  // The program has come up (its line is written) before it is watched for staying up.
  await waitFor(() => program.ended() !== null || Object.values(logs(program.drive)).some((text) => logLine(reason).test(text)),
    30000, 'the notice line').catch(() => {});
  await sleep(3000);
  assert.equal(program.ended(), null, `the program ended by itself: ${JSON.stringify(program.ended())}\n${program.output()}`);
  const shot = await screenshot();
  assert.ok(fs.statSync(shot).size > 0);

  if (a11yEnv) {
    const texts = await screenTexts(a11yEnv);
    assert.match(texts, new RegExp(HEADING));
    assert.match(texts, /sesji Wayland/);
    assert.match(texts, /„GNOME on Xorg”/);
  }

  const files = logs(program.drive);
  const names = Object.keys(files);
  assert.equal(names.length, 1, `log files: ${names.join(', ')}`);
  assert.match(names[0], /^logi_sys_dev_\d{4}_\d\d_\d\d\.txt$/);
  assert.match(files[names[0]], logLine(reason));
  assert.equal(await keyringItems(desktop), '');
  assert.doesNotMatch(program.output(), /kestrio-keyring|WebKitWebProcess|Status Kontroli/);

  await press();
  const end = await Promise.race([program.done, sleep(15000).then(() => null)]);
  assert.deepEqual(end, { code: 0, signal: null }, program.output());
  assert.equal(Object.keys(logs(program.drive)).length, 1);
  assert.equal(await keyringItems(desktop), '');
}

describe('a Wayland session gets the notice and no examination', () => {
  let desktop;
  before(async () => { desktop = await Desktop.start({ width: 1280, height: 800 }); });
  after(async () => { await desktop?.stop(); });

  test('weston with a keyboard, nested in the X screen: WAYLAND_DISPLAY, and its Xwayland alone', async () => {
    const weston = await Weston.start(desktop, { backend: 'x11' });
    try {
      const compositor = await desktop.findWindow('Weston Compositor - screen0');
      // The key goes to the compositor's window on the X screen, which hands
      // it to its focused client: the notice, whose button has the focus.
      const pressReturn = async () => {
        await desktop.x('xdotool', ['windowfocus', '--sync', compositor]);
        await desktop.x('xdotool', ['key', 'Return']);
      };
      // With the accessibility bridge, so that the screen's texts can be read back.
      const { NO_AT_BRIDGE, ...session } = weston.env;
      for (const [name, env, reason] of [
        ['weston-x11', { ...session, XDG_SESSION_TYPE: 'wayland' }, 'ustawiona zmienna WAYLAND_DISPLAY'],
        // A session whose variables were removed: the display shows it.
        ['xwayland', (({ WAYLAND_DISPLAY, ...rest }) => rest)(session), 'ekran X11 jest serwerem Xwayland'],
      ]) {
        const program = startProgram(desktop, name, env);
        try {
          await expectNotice(desktop, program, {
            reason,
            a11yEnv: env,
            screenshot: async () => {
              const file = await desktop.screenshot(path.join(desktop.dir, `${name}.png`));
              keep(file, name);
              return file;
            },
            press: pressReturn,
          });
        } finally {
          if (!program.ended()) await stopProcess(program.child.pid);
        }
      }
    } finally {
      await weston.stop();
    }
  });

  test('weston headless (no keyboard, no pointer, no seat)', async () => {
    const weston = await Weston.start(desktop, { backend: 'headless' });
    try {
      // The accessibility bridge answers on the session bus whatever the display.
      const { NO_AT_BRIDGE, ...env } = { ...weston.env, XDG_SESSION_TYPE: 'wayland' };
      const program = startProgram(desktop, 'weston-headless', env);
      try {
        await expectNotice(desktop, program, {
          reason: 'ustawiona zmienna WAYLAND_DISPLAY',
          screenshot: async () => {
            const file = await weston.screenshot(path.join(desktop.dir, 'weston-headless.png'));
            keep(file, 'weston-headless');
            return file;
          },
          a11yEnv: env,
          press: async () => {
            const r = await run(PYTHON, [PRESS, 'kestrio', BUTTON, '20'], { env, check: false });
            assert.equal(r.code, 0, r.stderr);
          },
        });
      } finally {
        if (!program.ended()) await stopProcess(program.child.pid);
      }
    } finally {
      await weston.stop();
    }
  });

  test('XDG_SESSION_TYPE=wayland alone, on the X screen, started by a desktop user: no elevation is asked for', async () => {
    // The desktop user's first copy would ask pkexec for the rights: this one
    // on the search path only records that it was started and refuses.
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrio-wayland-user-'));
    track.dir(dir);
    fs.chmodSync(dir, 0o755);
    const asked = path.join(dir, 'pkexec-was-started');
    const bin = path.join(dir, 'bin');
    fs.mkdirSync(bin);
    fs.writeFileSync(path.join(bin, 'pkexec'), `#!/bin/sh\necho "$@" >>${asked}\nexit 126\n`, { mode: 0o755 });
    const home = path.join(dir, 'home');
    fs.mkdirSync(home);
    fs.chownSync(home, NOBODY, NOBODY);
    const { DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR, ...rest } = desktop.env;
    const env = { ...rest, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'), XDG_DATA_HOME: path.join(home, '.local/share'),
      XDG_CACHE_HOME: path.join(home, '.cache'), PATH: `${bin}:${process.env.PATH}`, XDG_SESSION_TYPE: 'wayland' };
    const program = startProgram(desktop, 'session-type', env, { uid: NOBODY, gid: NOBODY, dir });
    try {
      await expectNotice(desktop, program, {
        reason: 'XDG_SESSION_TYPE=wayland',
        screenshot: async () => {
          const file = await desktop.screenshot(path.join(desktop.dir, 'session-type.png'));
          keep(file, 'session-type');
          return file;
        },
        press: async () => {
          const id = await desktop.findWindow('kestrio');
          // A real key through the X server; the button has the focus.
          await desktop.x('xdotool', ['windowactivate', '--sync', id]);
          await desktop.x('xdotool', ['key', 'Return']);
        },
      });
      assert.equal(fs.existsSync(asked), false, 'pkexec was started');
    } finally {
      if (!program.ended()) await stopProcess(program.child.pid);
      fs.rmSync(dir, { recursive: true, force: true });
      untrack.dir(dir);
    }
  });
});
