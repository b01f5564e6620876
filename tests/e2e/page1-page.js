// Helpers for driving the page's screens in the real program.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { By } from 'selenium-webdriver';

import { track, untrack, stopProcess, waitFor } from './lib/processes.js';

export const hasElement = (k, id) => k.execute('return document.getElementById(arguments[0]) !== null;', id);

export async function waitForElement(k, id, timeout = 20000) {
  await waitFor(() => hasElement(k, id), timeout, `no element #${id}`);
}

export const textOf = (k, id) =>
  k.execute('const e = document.getElementById(arguments[0]); return e ? e.textContent : null;', id);

export const isDisabled = (k, id) => k.execute('return document.getElementById(arguments[0]).disabled;', id);

// Waits until the element takes a person's click or keys: present, shown (not
// hidden, not faded out), enabled, not under the checking overlay, its box not
// sliding, and the same element in the same place on two looks in a row (not
// moving, not being replaced by a new build of its screen).
export async function ready(k, id, timeout = 20000) {
  let last = null;
  await waitFor(async () => {
    const look = await k.execute(`
      const e = document.getElementById(arguments[0]);
      if (!e || e.disabled || document.getElementById('status-check-overlay')) return null;
      if (getComputedStyle(e).visibility === 'hidden' || e.getClientRects().length === 0) return null;
      for (let n = e; n; n = n.parentElement) if (getComputedStyle(n).opacity === '0') return null;
      const box = e.closest('.check-status-macos');
      if (box && box.getAnimations().some((a) => a.playState === 'running')) return null;
      e.__readyMark ??= Math.random();
      const r = e.getBoundingClientRect();
      return [e.__readyMark, r.x, r.y, r.width, r.height].join(' ');`, id);
    const steady = look !== null && look === last;
    last = look;
    return steady;
  }, timeout, `#${id} is not ready (missing, hidden, disabled, moving or being replaced)`);
}

// A real click of the element, through the driver, once it is ready.
export async function click(k, id) {
  await ready(k, id);
  await k.driver.findElement(By.id(id)).click();
}

export async function typeInto(k, id, text) {
  await ready(k, id);
  await k.driver.findElement(By.id(id)).sendKeys(text);
}

export async function clearField(k, id) {
  await ready(k, id);
  await k.driver.findElement(By.id(id)).clear();
}

// Waits until the box holding the element has slid into place: a click during
// the slide may land where the button no longer is, and be lost.
export function settle(k, id) {
  return waitFor(() => k.execute(
    `const box = document.getElementById(arguments[0])?.closest('.check-status-macos');
     return !!box && box.getAnimations().every((a) => a.playState !== 'running');`, id), 5000, `#${id} still moving`);
}

// From the identity screen into the editor: the code typed, shown and confirmed.
export async function enterCode(k, code) {
  await waitForElement(k, 'identity-input');
  await typeInto(k, 'identity-input', code);
  await click(k, 'identity-btn');
  await waitForElement(k, 'confirm-continue-btn');
  await click(k, 'confirm-continue-btn');
  await waitForElement(k, 'editor-container', 20000);
}

// The start-up checks screen has been built (its overlay is gone).
export async function waitForChecksScreen(k, timeout = 30000) {
  await waitFor(
    () => k.execute(`return document.getElementById('status-box') !== null &&
      document.getElementById('status-check-overlay') === null;`),
    timeout,
    'the checks screen was not shown',
  );
}

// Keeps every "blocked-app-running" event the host sends in window.__blocked.
export async function recordBlockedApps(k) {
  await k.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.__blocked = [];
    window.__kestrio.call('fw', 'event.listen', { event: 'blocked-app-running' }).then((id) => {
      window.__kestrio.on(JSON.parse(id), (payload) => window.__blocked.push(payload));
      done();
    });`);
}

// The text of each foreign-window warning the page shows.
export const foreignWindowWarnings = (k) => k.execute(`
  return [...document.querySelectorAll('#external-warning-close')].map((b) => b.parentElement.innerText);`);

export const logCount = (text, line) => text.split('\n').filter((l) => l.endsWith(' | ' + line)).length;

// A small X program of this desktop; `as` copies the executable under another
// file name first (a process's path is what the host reports of it), or with
// `link` makes a symbolic link of that name to it (the process is then called
// by the link's name, its path is the program's own).
export function startWindow(k, title, { as, link = false } = {}) {
  let program = '/usr/bin/xlogo';
  if (as) {
    const dir = fs.mkdtempSync(path.join(k.desktop.dir, 'prog-'));
    program = path.join(dir, as);
    if (link) {
      fs.symlinkSync('/usr/bin/xlogo', program);
    } else {
      fs.copyFileSync('/usr/bin/xlogo', program);
      fs.chmodSync(program, 0o755);
    }
  }
  const child = spawn(program, ['-title', title], { env: k.desktop.env, stdio: 'ignore' });
  child.on('error', () => {});
  track.pid(child.pid);
  return {
    program,
    pid: child.pid,
    alive: () => child.exitCode === null && child.signalCode === null,
    async stop() {
      await stopProcess(child.pid);
      untrack.pid(child.pid);
    },
  };
}

export async function activateWindow(k, id) {
  await k.desktop.x('xdotool', ['windowactivate', '--sync', id], { check: false });
}

export async function activeWindowTitle(k) {
  const r = await k.desktop.x('xdotool', ['getactivewindow', 'getwindowname'], { check: false });
  return r.stdout.trim();
}

// A real click on a button that ends the program: the driver may lose the
// program while it answers.
export async function clickToExit(k, id) {
  try {
    await click(k, id);
  } catch {
    // the session ended with the program
  }
  return k.waitForExit();
}
