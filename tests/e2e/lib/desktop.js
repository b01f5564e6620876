// A private desktop for one test file: an Xvfb screen on a display number that
// Xvfb picks itself, openbox as its window manager, a private D-Bus session
// with an unlocked gnome-keyring, and HOME and the XDG folders inside a
// temporary folder, so that nothing of the machine's user is touched.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { run, track, untrack, waitFor, stopProcess } from './processes.js';

// Window managers a desktop can run, each with how it is started alone on a
// display (no session, no compositor); openbox is the one every test uses.
export const WINDOW_MANAGERS = {
  openbox: ['openbox', '--sm-disable'],
  xfwm4: ['xfwm4', '--compositor=off', '--sm-client-disable'],
  metacity: ['metacity', '--replace', '--no-composite'],
  mutter: ['mutter', '--replace', '--x11', '--sm-disable'],
};

export class Desktop {
  // Starts the desktop. `width` x `height` is the screen size; `windowManager`
  // a name of WINDOW_MANAGERS.
  static async start({ width = 1280, height = 800, windowManager = 'openbox' } = {}) {
    const desktop = new Desktop();
    try {
      await desktop.#start(width, height, windowManager);
    } catch (error) {
      await desktop.stop();
      throw error;
    }
    return desktop;
  }

  dir = '';        // the temporary folder of this desktop
  home = '';       // HOME
  downloads = '';  // the XDG download folder
  display = '';    // ":N"
  env = {};        // the environment of a program on this desktop
  #children = [];

  async #start(width, height, windowManager) {
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrio-e2e-'));
    track.dir(this.dir);
    this.home = path.join(this.dir, 'home');
    this.downloads = path.join(this.home, 'Downloads');
    const runtime = path.join(this.dir, 'runtime');
    for (const d of [this.downloads, path.join(this.home, '.config'), path.join(this.home, '.local/share'),
      path.join(this.home, '.cache')]) fs.mkdirSync(d, { recursive: true });
    fs.mkdirSync(runtime, { mode: 0o700 });
    fs.writeFileSync(path.join(this.home, '.config/user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');

    const base = { ...process.env };
    // An X screen of its own: nothing of a Wayland session the tests run in.
    for (const key of ['DISPLAY', 'WAYLAND_DISPLAY', 'XDG_SESSION_TYPE', 'XAUTHORITY', 'DBUS_SESSION_BUS_ADDRESS',
      'DBUS_SESSION_BUS_PID', 'GNOME_KEYRING_CONTROL', 'SSH_AUTH_SOCK', 'LOCALAPPDATA']) delete base[key];
    Object.assign(base, {
      HOME: this.home,
      XDG_CONFIG_HOME: path.join(this.home, '.config'),
      XDG_DATA_HOME: path.join(this.home, '.local/share'),
      XDG_CACHE_HOME: path.join(this.home, '.cache'),
      XDG_RUNTIME_DIR: runtime,
      NO_AT_BRIDGE: '1',
    });

    // Xvfb writes the display number it chose to file descriptor 3 once it accepts clients.
    const xvfb = this.#spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp', '-noreset'],
      { env: base, stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
    const number = await new Promise((resolve, reject) => {
      let text = '';
      let log = '';
      const timer = setTimeout(() => reject(new Error(`Xvfb did not start: ${log}`)), 20000);
      xvfb.stderr.on('data', (chunk) => { log += chunk; });
      xvfb.stdio[3].on('data', (chunk) => {
        text += chunk;
        if (text.includes('\n')) { clearTimeout(timer); resolve(text.trim()); }
      });
      xvfb.on('exit', (code) => { clearTimeout(timer); reject(new Error(`Xvfb ended (${code}): ${log}`)); });
    });
    xvfb.removeAllListeners('exit');
    xvfb.stderr.resume();
    this.display = `:${number}`;
    base.DISPLAY = this.display;

    const bus = await run('dbus-daemon', ['--session', '--fork', '--print-address=1', '--print-pid=1'], { env: base });
    const [address, pid] = bus.stdout.trim().split('\n');
    track.pid(Number(pid));
    this.#children.push({ pid: Number(pid) });
    base.DBUS_SESSION_BUS_ADDRESS = address;

    // Started on the desktop's own bus: some window managers ask it for their settings.
    const [wm, ...wmArgs] = WINDOW_MANAGERS[windowManager] ?? [];
    if (!wm) throw new Error(`no such window manager: ${windowManager}`);
    this.#spawn(wm, wmArgs, { env: base, stdio: 'ignore' });
    await waitFor(async () => /window id/.test((await run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env: base, check: false })).stdout),
      20000, `${windowManager} did not start`);

    // A keyring of this desktop only: its password guards nothing else.
    const keyring = this.#spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'],
      { env: base, stdio: ['pipe', 'ignore', 'ignore'] });
    keyring.stdin.end('kestrio-e2e');
    await waitFor(async () => /boolean true/.test((await run('dbus-send', ['--session', '--print-reply',
      '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner',
      'string:org.freedesktop.secrets'], { env: base, check: false })).stdout), 20000, 'the secret service did not start');

    this.env = base;
  }

  // Makes this desktop one on which the start-up checks can pass: autoplay
  // switched off in its settings, and a power supply that reports a battery
  // charging on mains (the test build reads it from KESTRIO_TEST_POWER_SUPPLY).
  prepareForExamination() {
    const settings = path.join(this.env.XDG_CONFIG_HOME, 'glib-2.0/settings');
    fs.mkdirSync(settings, { recursive: true });
    fs.writeFileSync(path.join(settings, 'keyfile'), '[org/gnome/desktop/media-handling]\nautorun-never=true\n');
    const supply = path.join(this.dir, 'power_supply');
    const device = (name, fields) => {
      fs.mkdirSync(path.join(supply, name), { recursive: true });
      for (const [key, value] of Object.entries(fields)) fs.writeFileSync(path.join(supply, name, key), `${value}\n`);
    };
    device('AC', { type: 'Mains', online: 1 });
    device('BAT0', { type: 'Battery', present: 1, status: 'Charging', capacity: 80 });
    Object.assign(this.env, { GSETTINGS_BACKEND: 'keyfile', KESTRIO_TEST_POWER_SUPPLY: supply });
  }

  #spawn(command, args, options) {
    const child = spawn(command, args, options);
    child.on('error', () => {});
    track.pid(child.pid);
    this.#children.push(child);
    return child;
  }

  // Runs an X client of this desktop and answers its output.
  x(command, args, options = {}) {
    return run(command, args, { env: this.env, ...options });
  }

  // Saves a PNG of the whole screen; answers its path.
  async screenshot(file = path.join(this.dir, `screen-${Date.now()}.png`)) {
    await this.x('import', ['-window', 'root', file]);
    return file;
  }

  // The screen's size from the root window.
  async screenSize() {
    return geometryOf((await this.x('xwininfo', ['-root'])).stdout);
  }

  // The managed top-level windows: [{id, title}] from _NET_CLIENT_LIST.
  async clientWindows() {
    const list = (await this.x('xprop', ['-root', '_NET_CLIENT_LIST'], { check: false })).stdout;
    const ids = list.match(/0x[0-9a-f]+/gi) ?? [];
    const windows = [];
    for (const id of ids) {
      const { stdout } = await this.x('xprop', ['-id', id, '_NET_WM_NAME', 'WM_NAME'], { check: false });
      const name = /_NET_WM_NAME\(UTF8_STRING\) = "((?:[^"\\]|\\.)*)"/.exec(stdout) ?? /WM_NAME\([A-Z_]+\) = "((?:[^"\\]|\\.)*)"/.exec(stdout);
      windows.push({ id, title: name ? name[1] : '' });
    }
    return windows;
  }

  // The id of the managed window with exactly this title; waits up to `timeout` ms.
  async findWindow(title, timeout = 20000) {
    let found;
    await waitFor(async () => {
      found = (await this.clientWindows()).find((w) => w.title === title);
      return !!found;
    }, timeout, `no window titled "${title}"`);
    return found.id;
  }

  // The raw `xprop -id` output for some properties of a window.
  async xprop(id, ...properties) {
    return (await this.x('xprop', ['-id', id, ...properties])).stdout;
  }

  // The atoms of a window's _NET_WM_STATE.
  async windowState(id) {
    const text = await this.xprop(id, '_NET_WM_STATE');
    const m = /_NET_WM_STATE\(ATOM\) = (.*)/.exec(text);
    return m ? m[1].split(',').map((s) => s.trim()).filter(Boolean) : [];
  }

  // A window's absolute position and size, from xwininfo.
  async windowGeometry(id) {
    return geometryOf((await this.x('xwininfo', ['-id', id])).stdout);
  }

  // Asks the window manager to close a window (_NET_CLOSE_WINDOW, as a close button would).
  async requestClose(id) {
    await this.x('wmctrl', ['-i', '-c', id]);
  }

  async stop() {
    for (const child of this.#children.reverse()) await stopProcess(child.pid);
    this.#children = [];
    if (this.dir) {
      fs.rmSync(this.dir, { recursive: true, force: true });
      untrack.dir(this.dir);
    }
  }
}

function geometryOf(text) {
  const field = (name) => {
    const m = new RegExp(`${name}:\\s+(-?\\d+)`).exec(text);
    if (!m) throw new Error(`xwininfo gave no ${name}: ${text}`);
    return Number(m[1]);
  };
  return { x: field('Absolute upper-left X'), y: field('Absolute upper-left Y'), width: field('Width'), height: field('Height') };
}
