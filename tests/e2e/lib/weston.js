// A Wayland compositor for a test: weston with Xwayland, either nested in the
// desktop's Xvfb (its x11 backend: one window on the X screen, fed by the X
// server's keyboard and pointer) or headless (no output window and no input
// devices at all: no keyboard, no pointer, no seat).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { stopProcess, track, untrack, waitFor } from './processes.js';

let count = 0;

export class Weston {
  // `desktop`: the Desktop whose X screen (x11) and runtime folder it uses.
  static async start(desktop, { backend, width = 1024, height = 700 }) {
    const weston = new Weston();
    try {
      await weston.#start(desktop, backend, width, height);
    } catch (error) {
      await weston.stop();
      throw error;
    }
    return weston;
  }

  socket = '';    // WAYLAND_DISPLAY of its clients
  xdisplay = '';  // its Xwayland's DISPLAY
  env = {};       // the desktop's environment with the compositor's two displays
  log = '';       // its log file
  #child = null;

  async #start(desktop, backend, width, height) {
    count += 1;
    this.socket = `kestrio-wl-${process.pid}-${count}`;
    this.log = path.join(desktop.dir, `${this.socket}.log`);
    const args = [`--socket=${this.socket}`, '--xwayland', '--no-config', `--log=${this.log}`,
      `--width=${width}`, `--height=${height}`];
    if (backend === 'x11') args.push('--backend=x11-backend.so');
    // --debug allows weston's screenshooter; pixman renders what it takes.
    else if (backend === 'headless') args.push('--backend=headless-backend.so', '--use-pixman', '--debug');
    else throw new Error(`unknown backend ${backend}`);
    this.#child = spawn('weston', args, { env: desktop.env, stdio: 'ignore' });
    this.#child.on('error', () => {});
    track.pid(this.#child.pid);
    const runtime = desktop.env.XDG_RUNTIME_DIR;
    await waitFor(() => {
      const text = fs.existsSync(this.log) ? fs.readFileSync(this.log, 'utf8') : '';
      const m = /xserver listening on display (:\d+)/.exec(text);
      if (m) this.xdisplay = m[1];
      return m && fs.existsSync(path.join(runtime, this.socket)) && /launching '.*weston-desktop-shell'/.test(text);
    }, 20000, `weston (${backend}) did not start`);
    const env = { ...desktop.env, WAYLAND_DISPLAY: this.socket, DISPLAY: this.xdisplay };
    delete env.XAUTHORITY;
    this.env = env;
  }

  // The compositor's whole output as a PNG (weston's own screenshooter; the
  // headless backend only): answers its path.
  async screenshot(file) {
    const dir = fs.mkdtempSync(path.join(path.dirname(file), 'shot-'));
    const before = new Set(fs.readdirSync(dir));
    await new Promise((resolve, reject) => {
      const child = spawn('weston-screenshooter', [], { env: this.env, cwd: dir, stdio: 'ignore' });
      child.on('error', reject);
      child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`weston-screenshooter ended ${code}`))));
    });
    const made = fs.readdirSync(dir).find((name) => !before.has(name) && name.endsWith('.png'));
    if (!made) throw new Error('weston-screenshooter wrote no picture');
    fs.renameSync(path.join(dir, made), file);
    fs.rmSync(dir, { recursive: true, force: true });
    return file;
  }

  async stop() {
    if (this.#child) {
      await stopProcess(this.#child.pid);
      untrack.pid(this.#child.pid);
      this.#child = null;
    }
  }
}

