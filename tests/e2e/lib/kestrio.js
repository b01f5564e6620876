// The program under test: the automation build's executable, copied into a
// folder that plays the examination drive, started by WebKitWebDriver on a
// private desktop and driven through its one web view.
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { Builder } from 'selenium-webdriver';

import { Desktop } from './desktop.js';
import { isPlanted, plant } from './planted.js';
import { run, sleep, stopProcess, track, untrack, waitFor } from './processes.js';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const BUILD_DIR = process.env.KESTRIO_BUILD_DIR ? path.resolve(process.env.KESTRIO_BUILD_DIR) : path.join(ROOT, 'build-test');
export const EXECUTABLE = path.join(BUILD_DIR, 'kestrio');
// The credential helper, which ships next to the executable.
export const KEYRING_HELPER = path.join(BUILD_DIR, 'kestrio-keyring');
// The page as the build produced it, before it was embedded.
export const WEB_DIST = path.join(BUILD_DIR, 'web-dist');
export const TITLE = 'kestrio';

export const shellQuote = (text) => `'${String(text).replaceAll("'", "'\\''")}'`;

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// One run of kestrio. Start it with `Kestrio.start(options)`:
//   drive:  'temp' (default) — a folder inside the desktop's temporary folder;
//           'media' — a folder /media/kestrio-e2e-XXXXXX (removed afterwards);
//           an absolute path — a folder the test made (a volume's mount point), used as it is and left in place
//   config: the text (or an object, written as JSON) of kestrio.config.json next to the executable
//   files:  {relative path: text or Buffer, or what a candidate plants ({symlink: target}, {fifo: true},
//           lib/planted.js)} put into the drive folder before the start
//   width, height: the screen size (1280x800)
//   windowManager: the desktop's window manager ('openbox', the default, or one of WINDOW_MANAGERS of lib/desktop.js)
//   examReady: the desktop passes the start-up checks it can (mains power, autoplay off)
//   env:    {name: value} set for the program only (LANG, for example); a null value unsets it
//   cwd:    the program's current folder, as the terminal's it was started from (default: the drive folder)
export class Kestrio {
  static async start(options = {}) {
    const k = new this(options);
    try {
      await k.#start(options);
    } catch (error) {
      await k.stop();
      throw error;
    }
    return k;
  }

  desktop = null;  // the Desktop it runs on
  drive = '';      // the folder that plays the examination drive
  exe = '';        // the copied executable
  driver = null;   // the selenium WebDriver of the current session
  run = 0;         // which start of the program this is (1, 2, ...)
  #webdriver = null;
  #url = '';
  #mediaDir = '';
  #env = {};
  #cwd = '';

  async #start({ drive = 'temp', config, files = {}, width = 1280, height = 800, windowManager, examReady = false,
    env = {}, cwd = '' }) {
    this.#env = env;
    this.#cwd = cwd;
    if (!fs.existsSync(EXECUTABLE)) throw new Error(`${EXECUTABLE} is missing: build the test build first (scripts/setup.sh)`);
    this.desktop = await Desktop.start({ width, height, windowManager });
    if (examReady) this.desktop.prepareForExamination();
    if (drive === 'media') {
      fs.mkdirSync('/media', { recursive: true });
      this.#mediaDir = fs.mkdtempSync('/media/kestrio-e2e-');
      track.dir(this.#mediaDir);
      this.drive = this.#mediaDir;
    } else if (path.isAbsolute(drive)) {
      this.drive = drive;
    } else {
      this.drive = path.join(this.desktop.dir, 'drive');
      fs.mkdirSync(this.drive);
    }
    this.exe = path.join(this.drive, 'kestrio');
    fs.copyFileSync(EXECUTABLE, this.exe);
    fs.chmodSync(this.exe, 0o755);
    const helper = path.join(this.drive, 'kestrio-keyring');
    fs.copyFileSync(KEYRING_HELPER, helper);
    fs.chmodSync(helper, 0o755);
    if (config !== undefined) this.writeFile('kestrio.config.json', typeof config === 'string' ? config : JSON.stringify(config, null, 2));
    for (const [name, content] of Object.entries(files)) this.writeFile(name, content);

    const port = await freePort();
    this.#url = `http://127.0.0.1:${port}`;
    const child = (await import('node:child_process')).spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'],
      { env: this.desktop.env, stdio: ['ignore', 'ignore', 'pipe'] });
    child.on('error', () => {});
    let log = '';
    child.stderr.on('data', (chunk) => { log = (log + chunk).slice(-4000); });
    track.pid(child.pid);
    this.#webdriver = child;
    await waitFor(async () => (await fetch(`${this.#url}/status`)).ok, 20000, `WebKitWebDriver did not start: ${log}`);
    await this.launch();
  }

  // Files of this run of the program (per start).
  #runFile(name) { return path.join(this.desktop.dir, `run-${this.run}.${name}`); }

  // Starts the program (again) in a new WebDriver session and waits for the entry page.
  async launch() {
    await this.endSession();
    this.run += 1;
    const wrapper = path.join(this.desktop.dir, 'kestrio-wrapper.sh');
    // The driver ends a session by killing what it started, so the wrapper keeps
    // the program's own exit code and process number in files.
    fs.writeFileSync(wrapper, [
      '#!/bin/sh',
      'export KESTRIO_AUTOMATION=1 NO_AT_BRIDGE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1',
      ...Object.entries(this.#env).map(([name, value]) => (value === null ? `unset ${name}` : `export ${name}=${shellQuote(value)}`)),
      `cd ${shellQuote(this.#cwd || this.drive)} || exit 1`,
      `${shellQuote(this.exe)} "$@" >>${shellQuote(this.#runFile('out'))} 2>&1 </dev/null &`,
      `echo $! >${shellQuote(this.#runFile('pid'))}`,
      'wait $!',
      `echo $? >${shellQuote(this.#runFile('exit.tmp'))}`,
      `mv ${shellQuote(this.#runFile('exit.tmp'))} ${shellQuote(this.#runFile('exit'))}`,
      '',
    ].join('\n'), { mode: 0o755 });

    // A program that ends (or never answers) before the session stands would
    // leave the driver waiting for good: give up then, with what it printed.
    const session = new Builder()
      .usingServer(this.#url)
      .withCapabilities({ browserName: 'kestrio', 'webkitgtk:browserOptions': { binary: wrapper, args: [] } })
      .build();
    let standing = false;
    const exitFile = this.#runFile('exit');
    const ended = waitFor(() => standing || fs.existsSync(exitFile), 60000, 'no WebDriver session').then(() => {
      if (!standing) throw new Error(`the program ended at start (exit ${this.exitCode()}):\n${this.output()}`);
    }, (error) => { throw new Error(`${error.message}; the program printed:\n${this.output()}`); });
    ended.catch(() => {});
    try {
      this.driver = await Promise.race([session, ended]);
    } finally {
      standing = true;
    }
    const pid = Number(fs.readFileSync(this.#runFile('pid'), 'utf8'));
    track.pid(pid);
    this.pid = pid;
    await this.driver.manage().setTimeouts({ script: 60000, pageLoad: 30000 });
    await waitFor(() => this.driver.executeScript(
      'return document.readyState === "complete" && typeof window.__kestrio === "object";'), 20000, 'the entry page did not load');
  }

  // Ends the WebDriver session (the driver kills the program if it still runs).
  async endSession() {
    if (!this.driver) return;
    const driver = this.driver;
    this.driver = null;
    try { await driver.quit(); } catch { /* the program may be gone already */ }
    if (this.pid) {
      await stopProcess(this.pid);
      this.pid = 0;
    }
  }

  // --- calling the host ----------------------------------------------------------------------
  // Calls through the page's bridge object: {ok: true, value} with the answer's
  // JSON value (undefined when the host sent none), or {ok: false, error} with the error text.
  async call(kind, name, args = {}) {
    const answer = await this.driver.executeAsyncScript(`
      const [kind, name, args, done] = arguments;
      try {
        window.__kestrio.call(kind, name, args).then(
          (text) => done({ ok: true, none: text === undefined, text: text === undefined ? null : text }),
          (e) => done({ ok: false, error: e && typeof e.message === 'string' ? e.message : String(e) }));
      } catch (e) {
        done({ ok: false, error: 'threw: ' + String(e) });
      }`, kind, name, args);
    if (!answer.ok) return { ok: false, error: answer.error };
    return { ok: true, value: answer.none ? undefined : JSON.parse(answer.text) };
  }

  // A program command, as the page's invoke(): resolves with the value,
  // rejects with an Error whose message is the error text.
  async invoke(name, args = {}) {
    const answer = await this.call('cmd', name, args);
    if (!answer.ok) throw new Error(answer.error);
    return answer.value;
  }

  // One of the framework's own commands (behind its permission list), likewise.
  async frameworkCall(name, args = {}) {
    const answer = await this.call('fw', name, args);
    if (!answer.ok) throw new Error(answer.error);
    return answer.value;
  }

  // Starts a command without waiting for its answer (for commands that end the program).
  async invokeAndForget(name, args = {}) {
    // Started after the script's answer has left, so that the driver gets it
    // before the program may end.
    await this.driver.executeScript(`
      const [name, args] = arguments;
      setTimeout(() => window.__kestrio.call('cmd', name, args).catch(() => {}), 100);
      return true;`, name, args);
  }

  // Runs a script in the page (a function body; `arguments` are the extra values).
  execute(script, ...args) { return this.driver.executeScript(script, ...args); }
  // Likewise; the script ends by calling arguments[arguments.length - 1](value).
  executeAsync(script, ...args) { return this.driver.executeAsyncScript(script, ...args); }

  // --- what the program left behind ----------------------------------------------------------
  // The exit code of the current run once the program has ended; throws after `timeout` ms.
  async waitForExit(timeout = 15000) {
    const file = this.#runFile('exit');
    await waitFor(() => fs.existsSync(file), timeout, 'the program did not end');
    untrack.pid(this.pid);
    this.pid = 0;
    return Number(fs.readFileSync(file, 'utf8').trim());
  }

  // The exit code file of the current run, or null while it runs.
  exitCode() {
    const file = this.#runFile('exit');
    return fs.existsSync(file) ? Number(fs.readFileSync(file, 'utf8').trim()) : null;
  }

  // What the program printed (standard output and error) in the current run.
  output() {
    const file = this.#runFile('out');
    return fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '';
  }

  // The files of the drive's log folder app_log: {file name: text}.
  // Only regular files are read (a planted pipe or link is left alone).
  readLogs() {
    const dir = path.join(this.drive, 'app_log');
    if (!fs.existsSync(dir) || !fs.lstatSync(dir).isDirectory()) return {};
    return Object.fromEntries(fs.readdirSync(dir).sort()
      .filter((name) => fs.lstatSync(path.join(dir, name)).isFile())
      .map((name) => [name, fs.readFileSync(path.join(dir, name), 'utf8')]));
  }

  // The text of today's system log ("logi_sys_dev_…") or user log ("kestrio_…"), '' when absent.
  readLog(kind) {
    const prefix = kind === 'user' ? 'kestrio_' : 'logi_sys_dev_';
    return Object.entries(this.readLogs()).filter(([name]) => name.startsWith(prefix)).map(([, text]) => text).join('');
  }

  // `content`: a text or Buffer, or what a candidate plants (lib/planted.js).
  writeFile(relative, content) {
    if (isPlanted(content)) return plant(this.drive, relative, content);
    const file = path.join(this.drive, relative);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, content);
  }

  // --- the window on the desktop -------------------------------------------------------------
  // The X id of the program's window (titled "kestrio").
  windowId(timeout) { return this.desktop.findWindow(TITLE, timeout); }
  screenshot(file) { return this.desktop.screenshot(file); }

  // The secret of the desktop's secret-service item with these attributes
  // (e.g. {service: 'kestrio', ...}), or null when there is none.
  async secret(attributes) {
    const args = ['lookup', ...Object.entries(attributes).flat()];
    const r = await run('secret-tool', args, { env: this.desktop.env, check: false });
    return r.code === 0 ? r.stdout : null;
  }

  async stop() {
    await this.endSession();
    if (this.#webdriver) {
      await stopProcess(this.#webdriver.pid);
      this.#webdriver = null;
    }
    if (this.desktop) await this.desktop.stop();
    if (this.#mediaDir) {
      fs.rmSync(this.#mediaDir, { recursive: true, force: true });
      untrack.dir(this.#mediaDir);
    }
    await sleep(0);
  }
}
