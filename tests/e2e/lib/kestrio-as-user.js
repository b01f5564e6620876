// kestrio started by an ordinary desktop user (lib/desktop-user.js), as a
// candidate starts it from the drive: the first copy runs as the user and asks
// pkexec for the elevated copy, a root supervisor whose child, the window
// process, runs as the user again and serves the user's session.
//
// WebDriver cannot start the program here (the copy it would start ends once
// the window process stands), so the test build's inspector is reached with
// WebKitWebDriver --target: the first copy listens on one address
// (WEBKIT_INSPECTOR_SERVER), and the relaunch hands the window process another
// (KESTRIO_ELEVATED_INSPECTOR_SERVER), since the first copy still holds its
// own while the window process starts.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { Builder } from 'selenium-webdriver';

import { Desktop } from './desktop.js';
import { DesktopUser } from './desktop-user.js';
import { ExfatVolume } from './exfat-volume.js';
import { EXECUTABLE, KEYRING_HELPER, Kestrio, TITLE, freePort, shellQuote } from './kestrio.js';
import { run, sleep, stopProcess, track, untrack, waitFor } from './processes.js';

// Whether `pid` still runs (a zombie has ended).
export function running(pid) {
  try {
    return !/\nState:\s+Z/.test(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  } catch {
    return false;
  }
}

// The text of the drive's system log ('' before it exists).
export function sysLog(drive) {
  const dir = path.join(drive, 'app_log');
  const name = fs.existsSync(dir) && fs.readdirSync(dir).find((n) => n.startsWith('logi_sys_dev_'));
  return name ? fs.readFileSync(path.join(dir, name), 'utf8') : '';
}

// The system log's lines added since `before` (its earlier text) that match `re`.
export const added = (drive, before, re) => sysLog(drive).slice(before.length).split('\n').filter((l) => re.test(l));

// The real and effective uid of a process (from /proc), or null when it is gone.
export function uidsOf(pid) {
  try {
    const line = fs.readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith('Uid:'));
    const [real, effective] = line.split(/\s+/).slice(1, 3).map(Number);
    return { real, effective };
  } catch {
    return null;
  }
}

// The parent and the name of a process (from /proc/PID/stat), or null when it is gone.
function statOf(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const close = text.lastIndexOf(')');
    return { comm: text.slice(text.indexOf('(') + 1, close), ppid: Number(text.slice(close + 2).split(' ')[1]) };
  } catch {
    return null;
  }
}

// Watches the process table every few milliseconds, from start() to stop(),
// for the processes of the program: the first copies that `roots()` names
// (called at each look, e.g. () => [k.firstPid]) and all their descendants.
// Keeps every one that was seen with a real or effective uid 0 (`root`) and
// every one seen under the name pkexec (`pkexec`), with the time it was seen.
// `looks` counts the looks, `watchedMs` the time from start() to the last look.
export class ProgramWatch {
  root = [];
  pkexec = [];
  looks = 0;
  #started = 0;
  #last = 0;
  #roots;
  #members = new Set();
  #others = new Set();
  #noted = new Set();
  #timer = null;

  constructor(roots) { this.#roots = roots; }

  get watchedMs() { return this.#last - this.#started; }

  start() {
    this.#started = Date.now();
    const tick = () => {
      this.#look();
      this.#timer = setTimeout(tick, 10);
    };
    tick();
    return this;
  }

  stop() {
    clearTimeout(this.#timer);
    this.#timer = null;
    this.#look();
  }

  #look() {
    this.looks += 1;
    this.#last = Date.now();
    for (const pid of this.#roots()) {
      if (pid > 0 && !this.#members.has(pid)) {
        this.#members.add(pid);
        this.#others.clear();  // its children may have been seen before it was named
      }
    }
    const fresh = fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name)).map(Number)
      .filter((pid) => !this.#members.has(pid) && !this.#others.has(pid));
    // Parents before children, however their pids run.
    let added = true;
    const parents = new Map(fresh.map((pid) => [pid, statOf(pid)?.ppid ?? 0]));
    while (added) {
      added = false;
      for (const [pid, ppid] of parents) {
        if (this.#members.has(ppid)) {
          this.#members.add(pid);
          parents.delete(pid);
          added = true;
        }
      }
    }
    for (const pid of parents.keys()) this.#others.add(pid);
    for (const pid of this.#members) {
      const uids = uidsOf(pid);
      const stat = statOf(pid);
      if (!uids || !stat) continue;
      const key = `${pid} ${stat.comm} ${uids.real} ${uids.effective}`;
      if (this.#noted.has(key)) continue;
      this.#noted.add(key);
      const seen = { pid, comm: stat.comm, ppid: stat.ppid, ...uids, at: Date.now() };
      if (uids.real === 0 || uids.effective === 0) this.root.push(seen);
      if (stat.comm === 'pkexec') this.pkexec.push(seen);
    }
  }
}

export class KestrioAsUser extends Kestrio {
  // Starts a desktop, the user and two drives owned by the user: `drive`,
  // whose executable polkit lets the user run as root, and `refusedDrive`,
  // whose copy polkit refuses. `config` is written next to both executables.
  // With `exfat`, `drive` is a real exFAT stick (lib/exfat-volume.js) that the
  // desktop mounted for the user under /media/<user>/<exfat.label> (in the
  // user's mount namespace), and the user copied the program onto it;
  // `k.volume` is that stick, `k.drive` the stick as this process reaches it
  // and `k.exe` the executable as the user sees it. The user is an
  // administrator (in `sudo`) unless `admin: false`. With `rootOwned`, `drive`
  // and the program in it are root's (0755), as an installation by root, and
  // only its folders `app_log`, `backup` and `praca` are the user's.
  static async start({ config, exfat, admin = true, rootOwned = false } = {}) {
    const k = new KestrioAsUser();
    try {
      await k.#start(config, exfat, admin, rootOwned);
    } catch (error) {
      await k.stop();
      throw error;
    }
    return k;
  }

  user = null;
  volume = null;     // the exFAT stick that holds `drive`, with the `exfat` option
  refusedDrive = '';
  firstPid = 0;      // the copy the user started, in the current run
  launched = null;   // what the current run's start gave (see launch)
  terminal = 0;      // the terminal of the current run, with launch({console: {terminal: true}})
  #runs = '';
  #shown = '';
  #webdriver = null;

  async #start(config, exfat, admin, rootOwned) {
    if (!fs.existsSync(EXECUTABLE)) throw new Error(`${EXECUTABLE} is missing: build the test build first (scripts/setup.sh)`);
    this.desktop = await Desktop.start();
    const base = fs.mkdtempSync(path.join(this.desktop.dir, 'drives-'));
    fs.chmodSync(this.desktop.dir, 0o755);
    fs.chmodSync(base, 0o755);
    this.drive = path.join(base, 'drive');
    this.refusedDrive = path.join(base, 'other-drive');
    this.#runs = path.join(base, 'runs');
    for (const dir of [this.drive, this.refusedDrive, this.#runs]) {
      fs.mkdirSync(dir);
      for (const [from, name] of [[EXECUTABLE, 'kestrio'], [KEYRING_HELPER, 'kestrio-keyring']]) {
        fs.copyFileSync(from, path.join(dir, name));
        fs.chmodSync(path.join(dir, name), 0o755);
      }
      if (config !== undefined) fs.writeFileSync(path.join(dir, 'kestrio.config.json'), JSON.stringify(config, null, 2));
    }
    for (const name of ['kestrio', 'kestrio-keyring', 'kestrio.config.json']) fs.rmSync(path.join(this.#runs, name), { force: true });
    this.exe = path.join(this.drive, 'kestrio');
    const label = exfat?.label ?? 'KESTRIO';
    const stick = (user) => path.join('/media', user.name, label);
    this.user = await DesktopUser.start(this.desktop, {
      allow: (user) => [exfat ? path.join(stick(user), 'kestrio') : this.exe],
      admin,
    });
    const owned = rootOwned ? [this.refusedDrive, this.#runs] : [this.drive, this.refusedDrive, this.#runs];
    if (rootOwned) {
      for (const name of ['app_log', 'backup', 'praca']) {
        fs.mkdirSync(path.join(this.drive, name));
        owned.push(path.join(this.drive, name));
      }
    }
    await run('chown', ['-R', `${this.user.uid}:${this.user.gid}`, ...owned]);
    if (exfat) {
      this.volume = await ExfatVolume.create({ owner: this.user, label, inside: this.user.runAsRoot.bind(this.user) });
      const files = fs.readdirSync(this.drive).map((name) => path.join(this.drive, name));
      await this.user.run('cp', [...files, this.volume.mountPoint]);
      this.drive = this.volume.here();
      this.exe = path.join(this.volume.mountPoint, 'kestrio');
    }
  }

  #runFile(name) { return path.join(this.#runs, `run-${this.run}.${name}`); }

  // Starts the program as the user from `drive` (this.drive or this.refusedDrive)
  // and waits until either the first copy has ended (after a relaunch) or the
  // first copy goes on by itself; then a WebDriver session is opened on the copy
  // that serves the desktop. Answers, and keeps as `launched`:
  //   {firstPid, elevatedPid, windowSeenAt, exitedAt, exitCode, relaunch}: times in ms (Date.now()),
  //   relaunch the code of the "[RELAUNCH] ShellExecuteW result" line; bothShown whether
  //   the first copy's window was ever seen beside the elevated one;
  //   elevatedPid the pid of the window that is not the first copy's (the window
  //   process), 0 when none showed.
  // `env` adds to or replaces variables of the first copy's environment.
  // `prefix` (words) comes before the executable on its command line: a program
  // that sets up the start's state and then executes the rest (prlimit, …).
  // `console` is where the first copy's output and error go (both copies
  // inherit them): by default a file that output() reads; `{to: path, shown}` a
  // file or pipe the test holds (output() then reads the file `shown`, where the
  // test puts what it read, or nothing); `{terminal: true}` a terminal: the run goes in a
  // `script` session whose shell stays until the end, as the shell of a
  // terminal window does, and `terminal` is then that script's pid (killing
  // it closes the terminal: a hang-up); output() reads what the terminal showed.
  // With `{terminal: true, window: true}` that `script` runs in an xterm window
  // titled `title` on the desktop, and `terminal` is the xterm's pid. With
  // `jobs: true` the shell gives the program a process group of its own, as a
  // shell with job control does with each command typed in a terminal.
  async launch({ drive = this.volume?.mountPoint ?? this.drive, timeout = 90000, env = {}, console, prefix = [] } = {}) {
    await this.endSession();
    this.run += 1;
    this.#shown = console?.to ? console.shown ?? '' : this.#runFile('out');
    const exe = path.join(drive, 'kestrio');
    const wrapper = this.#runFile('sh');
    const output = console?.terminal ? '' : `>${console?.to ? '' : '>'}${shellQuote(console?.to ?? this.#runFile('out'))} 2>&1`;
    fs.writeFileSync(wrapper, [
      '#!/bin/sh',
      ...(console?.jobs ? ['set -m'] : []),
      `cd ${shellQuote(drive)} || exit 1`,
      `${[...prefix, exe].map(shellQuote).join(' ')} ${output} </dev/null &`,
      `echo $! >${shellQuote(this.#runFile('pid'))}`,
      'wait $!',
      'code=$?',
      `echo "$code $(date +%s%3N)" >${shellQuote(this.#runFile('exit.tmp'))}`,
      `mv ${shellQuote(this.#runFile('exit.tmp'))} ${shellQuote(this.#runFile('exit'))}`,
      '',
    ].join('\n'), { mode: 0o755 });
    const [firstPort, elevatedPort] = [await freePort(), await freePort()];
    const environment = {
      KESTRIO_AUTOMATION: '1',
      WEBKIT_DISABLE_COMPOSITING_MODE: '1',
      WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${firstPort}`,
      KESTRIO_ELEVATED_INSPECTOR_SERVER: `127.0.0.1:${elevatedPort}`,
      ...env,
    };
    if (console?.terminal && console.window) {
      this.terminal = this.user.spawn('xterm', ['-T', console.title ?? 'Terminal', '-e',
        'script', '-qfc', `${wrapper}; exec sleep 100000`, this.#runFile('out')], { env: environment }).pid;
    } else if (console?.terminal) {
      const shown = fs.openSync(this.#runFile('out'), 'a');
      this.terminal = this.user.spawn('script', ['-qfc', `${wrapper}; exec sleep 100000`, '/dev/null'],
        { env: environment, stdio: ['ignore', shown, shown] }).pid;
      fs.closeSync(shown);
    } else {
      this.user.spawn(wrapper, [], { env: environment });
    }
    await waitFor(() => fs.existsSync(this.#runFile('pid')) && fs.readFileSync(this.#runFile('pid'), 'utf8').trim(),
      20000, 'the first copy did not start');
    this.firstPid = Number(fs.readFileSync(this.#runFile('pid'), 'utf8'));
    track.pid(this.firstPid);

    // Until the first copy has ended, or has told that the relaunch failed and goes on.
    const result = {
      firstPid: this.firstPid, elevatedPid: 0, windowSeenAt: 0, exitedAt: 0, exitCode: null, relaunch: null, bothShown: false,
    };
    const end = Date.now() + timeout;
    // A program that leads its process group runs on in a child of the pid the shell knows.
    const firstCopy = (pid) => pid === this.firstPid || statOf(pid)?.ppid === this.firstPid;
    const look = async () => {
      const windows = await this.kestrioWindows();
      const elevated = windows.find((w) => !firstCopy(w.pid) && w.pid > 0);
      if (elevated && windows.some((w) => firstCopy(w.pid))) result.bothShown = true;
      if (elevated && !result.elevatedPid) {
        result.elevatedPid = elevated.pid;
        result.windowSeenAt = Date.now();
        track.pid(elevated.pid);
      }
    };
    for (;;) {
      await look();
      const code = /\[RELAUNCH\] ShellExecuteW result = (-?\d+)/.exec(this.output());
      result.relaunch = code ? Number(code[1]) : null;
      const exit = this.exitCode();
      if (exit) {
        Object.assign(result, { exitCode: exit.code, exitedAt: exit.at });
        untrack.pid(this.firstPid);
        this.firstPid = 0;
        await look();
        break;
      }
      if (result.relaunch !== null && result.relaunch <= 32) break;  // the first copy goes on unelevated
      if (Date.now() > end) throw new Error(`the start did not settle: ${JSON.stringify(result)}\n${this.output()}`);
      await sleep(50);
    }
    this.launched = result;
    this.pid = result.elevatedPid || this.firstPid;
    await this.#attach(result.elevatedPid ? elevatedPort : firstPort);
    return result;
  }

  // A WebDriver session on the copy whose inspector listens on `port`.
  async #attach(port) {
    if (this.#webdriver) await stopProcess(this.#webdriver.pid);
    const driverPort = await freePort();
    const url = `http://127.0.0.1:${driverPort}`;
    const child = spawn('WebKitWebDriver', [`--port=${driverPort}`, '--host=127.0.0.1', `--target=127.0.0.1:${port}`],
      { env: this.desktop.env, stdio: ['ignore', 'ignore', 'pipe'] });
    child.on('error', () => {});
    let log = '';
    child.stderr.on('data', (chunk) => { log = (log + chunk).slice(-4000); });
    track.pid(child.pid);
    this.#webdriver = child;
    await waitFor(async () => (await fetch(`${url}/status`)).ok, 20000, `WebKitWebDriver did not start: ${log}`);
    this.driver = await waitFor(() => new Builder().usingServer(url).withCapabilities({ browserName: 'kestrio' }).build(),
      30000, `no WebDriver session on 127.0.0.1:${port}: ${log}\n${this.output()}`);
    await this.driver.manage().setTimeouts({ script: 60000, pageLoad: 30000 });
    await waitFor(() => this.driver.executeScript(
      'return document.readyState === "complete" && typeof window.__kestrio === "object";'), 20000, 'the entry page did not load');
  }

  // The managed windows titled "kestrio" with the pid the X server knows of their client.
  async kestrioWindows() {
    const windows = [];
    for (const w of await this.desktop.clientWindows()) {
      if (w.title !== TITLE) continue;
      const { stdout } = await this.desktop.x('xprop', ['-id', w.id, '_NET_WM_PID'], { check: false });
      const m = /= (\d+)/.exec(stdout);
      windows.push({ ...w, pid: m ? Number(m[1]) : 0 });
    }
    return windows;
  }

  // {code, at} of the first copy of the current run once it has ended, else null.
  exitCode() {
    const file = this.#runFile('exit');
    if (!fs.existsSync(file)) return null;
    const [code, at] = fs.readFileSync(file, 'utf8').trim().split(' ').map(Number);
    return { code, at };
  }

  // What both copies printed in the current run (the elevated copy inherits the first's streams).
  output() {
    const file = this.#shown;
    return file && fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '';
  }

  async endSession() {
    await super.endSession();
    if (this.terminal) {
      await stopProcess(this.terminal);
      this.terminal = 0;
    }
    if (this.firstPid) {
      await stopProcess(this.firstPid);
      this.firstPid = 0;
    }
  }

  async stop() {
    await this.endSession();
    if (this.#webdriver) {
      await stopProcess(this.#webdriver.pid);
      this.#webdriver = null;
    }
    if (this.volume) {
      await this.volume.remove();
      this.volume = null;
    }
    if (this.user) {
      await this.user.stop();
      this.user = null;
    }
    await super.stop();
  }
}
