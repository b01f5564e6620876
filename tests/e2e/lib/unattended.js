// kestrio with no automation: the web view is not controlled by automation
// and has no inspector, as in the shipped program (WebKit's automation keeps
// print dialogs and file choosers from opening at all, so their refusal is
// tried here). The test build is started without WebDriver; the page is used
// only through the X server, and what it shows is read from the console lines
// of lib/page-probe.js (or of a script that includes it), which the test
// build alone adds to the page (KESTRIO_TEST_PAGE_SCRIPT, KESTRIO_CONSOLE).
//
//   const k = await KestrioUnattended.start({ examReady: true, probe: extraScript });
//   const box = await k.waitForElement('continue-btn', { enabled: true });
//   await k.clickElement('continue-btn');
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { Kestrio } from './kestrio.js';
import { stopProcess, track, untrack, waitFor } from './processes.js';

export const PROBE = path.join(path.dirname(fileURLToPath(import.meta.url)), 'page-probe.js');

// The environment that makes the test build run the probe in its page (with
// or without automation): its lines go to the program's output.
export const PROBE_ENV = { KESTRIO_TEST_PAGE_SCRIPT: PROBE, KESTRIO_CONSOLE: '1' };

// The elements of the probe's last line in `output`: {id: {x, y, width, height, enabled}}; {} when it has none.
export function probedElements(output) {
  const marker = 'KESTRIO-PROBE ';
  const last = output.split('\n').filter((line) => line.includes(marker)).at(-1);
  if (!last) return {};
  const seen = JSON.parse(last.slice(last.indexOf(marker) + marker.length));
  return Object.fromEntries(Object.entries(seen).map(([id, [x, y, width, height, enabled, moving]]) =>
    [id, { x, y, width, height, enabled: !!enabled, moving: !!moving }]));
}

export class KestrioUnattended extends Kestrio {
  // KestrioUnattended.start(options): the options of Kestrio.start, and `probe`,
  // a script run in the page after the probe.
  constructor(options = {}) {
    super();
    this.#options = options;
  }

  #options;
  #script = '';

  #file(name) { return path.join(this.desktop.dir, `run-${this.run}.${name}`); }

  async launch() {
    await this.endSession();
    if (this.run === 0) {
      this.#script = path.join(this.desktop.dir, 'page-probe.js');
      fs.writeFileSync(this.#script, `${fs.readFileSync(PROBE, 'utf8')}\n${this.#options.probe ?? ''}\n`);
    }
    this.run += 1;
    const out = fs.openSync(this.#file('out'), 'a');
    const env = { ...this.desktop.env, NO_AT_BRIDGE: '1', WEBKIT_DISABLE_COMPOSITING_MODE: '1', KESTRIO_CONSOLE: '1',
      KESTRIO_TEST_PAGE_SCRIPT: this.#script };
    for (const [name, value] of Object.entries(this.#options.env ?? {})) {
      if (value === null) delete env[name];
      else env[name] = value;
    }
    delete env.KESTRIO_AUTOMATION;
    const child = spawn(this.exe, [], { cwd: this.drive, env, stdio: ['ignore', out, out] });
    fs.closeSync(out);
    child.on('error', () => {});
    this.pid = child.pid;
    track.pid(child.pid);
    const exitFile = this.#file('exit');
    child.on('exit', (code, signal) => fs.writeFileSync(exitFile, String(code ?? 128 + (signal === 'SIGKILL' ? 9 : 15))));
    await this.waitForElement('app', { timeout: 30000 });
  }

  async endSession() {
    if (!this.pid) return;
    await stopProcess(this.pid);
    untrack.pid(this.pid);
    this.pid = 0;
  }

  // The page's elements as the probe saw them last: {id: {x, y, width, height, enabled}}; {} before its first line.
  elements() { return probedElements(this.output()); }

  // Waits until the element shows (and is enabled), no animation of it or of a
  // box around it runs, and it has stood still for `still` ms (a box that
  // slides in takes no click until it is in place); answers its box.
  async waitForElement(id, { enabled = false, timeout = 30000, still = 400 } = {}) {
    let seen = '';
    let since = 0;
    return waitFor(() => {
      const box = this.elements()[id];
      if (!box || (enabled && !box.enabled) || box.moving) {
        seen = '';
        return null;
      }
      const key = JSON.stringify(box);
      if (key !== seen) {
        seen = key;
        since = Date.now();
      }
      return Date.now() - since >= still ? box : null;
    }, timeout, `#${id} did not show${enabled ? ' enabled' : ''}:\n${this.output().slice(-1500)}`);
  }

  async waitForGone(id, timeout = 30000) {
    await waitFor(() => !this.elements()[id], timeout, `#${id} did not go`);
  }

  // A click of the pointer, through the X server, at a point of the screen (the window is full screen at 0, 0).
  async clickAt(x, y) {
    await this.desktop.x('xdotool', ['mousemove', String(Math.round(x)), String(Math.round(y)), 'click', '1']);
  }

  async clickElement(id, options) {
    const box = await this.waitForElement(id, { enabled: true, ...options });
    await this.clickAt(box.x + box.width / 2, box.y + box.height / 2);
  }
}
