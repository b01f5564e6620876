// An ordinary desktop user for tests that start kestrio the way a candidate
// does, without root: the program asks pkexec for the elevated copy, and the
// real pkexec asks the real polkitd on a system bus of the test's own.
//
// Everything of it lives in a private mount namespace (`unshare --mount`):
// an overlay over /etc whose passwd and group name the user, a tmpfs over
// /run/dbus for the test's system bus, and the test's polkit rules folder over
// /etc/polkit-1/rules.d. The machine's own files and buses are never touched;
// the namespace ends with its last process. Inside it run, as root, the system
// bus and polkitd, and, as the user, a session bus with an unlocked
// gnome-keyring. The user's programs are started inside the namespace with
// nsenter and setpriv, with the groups the namespace's group file gives them.
// The user is an administrator unless told otherwise: a member of `sudo`,
// the group Debian's polkit rules name as administrators. The X display is the harness's Xvfb, which accepts
// clients of every local user.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { run, sleep, stopProcess, track, untrack, waitFor } from './processes.js';

const shellQuote = (text) => `'${String(text).replaceAll("'", "'\\''")}'`;

function usedIds() {
  const ids = new Set();
  for (const file of ['/etc/passwd', '/etc/group']) {
    for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
      const id = Number(line.split(':')[2]);
      if (Number.isInteger(id)) ids.add(id);
    }
  }
  return ids;
}

// The machine's group file with the user's own group added and, for an
// administrator, the user a member of `sudo` (the group added when missing).
function groupFile(text, name, gid, admin, used) {
  const lines = text.trimEnd().split('\n');
  if (admin) {
    const at = lines.findIndex((line) => line.startsWith('sudo:'));
    if (at < 0) {
      let id = 27;
      while (used.has(id)) id += 1;
      lines.push(`sudo:x:${id}:${name}`);
    } else {
      const fields = lines[at].split(':');
      fields[3] = fields[3] ? `${fields[3]},${name}` : name;
      lines[at] = fields.join(':');
    }
  }
  lines.push(`${name}:x:${gid}:`);
  return `${lines.join('\n')}\n`;
}

export class DesktopUser {
  // Starts the user's side on `desktop` (a Desktop of lib/desktop.js).
  // `allow` lists the programs (absolute paths) polkit lets this user run as
  // root through pkexec without asking; every other program is refused. It may
  // also be a function of the user (for paths that hold the user's name).
  // `admin: false` makes a user of no administrator group.
  static async start(desktop, { allow = [], admin = true } = {}) {
    const user = new DesktopUser();
    try {
      await user.#start(desktop, allow, admin);
    } catch (error) {
      await user.stop();
      throw error;
    }
    return user;
  }

  name = '';
  admin = true;    // a member of `sudo`
  uid = 0;
  gid = 0;
  dir = '';        // the folder of this user's set-up (everything of it is removed at the end)
  home = '';
  downloads = '';
  dataDir = '';    // ~/.local/share: the user's XDG_DATA_HOME
  env = {};        // the environment of a program of the user's session
  #holder = null;  // the process that keeps the namespace: its pid names it
  #checks = '';    // where polkitd records what pkexec asked
  #children = [];  // pids started inside the namespace, ended in reverse order

  async #start(desktop, allow, admin) {
    this.admin = admin;
    const used = usedIds();
    do this.uid = 61000 + Math.floor(Math.random() * 1000); while (used.has(this.uid));
    this.gid = this.uid;
    this.name = `kes-e2e-${this.uid}`;

    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrio-user-'));
    track.dir(this.dir);
    fs.chmodSync(this.dir, 0o755);  // the user reaches its home and the drive through it
    this.home = path.join(this.dir, 'home');
    this.downloads = path.join(this.home, 'Downloads');
    this.dataDir = path.join(this.home, '.local/share');
    const runtime = path.join(this.dir, 'runtime');
    for (const d of [this.downloads, path.join(this.home, '.config'), this.dataDir, path.join(this.home, '.cache')]) {
      fs.mkdirSync(d, { recursive: true });
    }
    fs.writeFileSync(path.join(this.home, '.config/user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
    fs.mkdirSync(runtime, { mode: 0o700 });
    await run('chown', ['-R', `${this.uid}:${this.gid}`, this.home, runtime]);
    fs.chmodSync(this.home, 0o700);

    // The namespace's /etc: the machine's, with the user added in an overlay of
    // its own (a bind mount on /etc/passwd itself would vanish as soon as
    // anything on the machine replaces that file, as useradd does).
    const etc = path.join(this.dir, 'etc');
    const etcWork = path.join(this.dir, 'etc-work');
    fs.mkdirSync(etc);
    fs.mkdirSync(etcWork);
    fs.writeFileSync(path.join(etc, 'passwd'),
      `${fs.readFileSync('/etc/passwd', 'utf8').trimEnd()}\n${this.name}:x:${this.uid}:${this.gid}:kestrio e2e:${this.home}:/bin/sh\n`);
    fs.writeFileSync(path.join(etc, 'group'), groupFile(fs.readFileSync('/etc/group', 'utf8'), this.name, this.gid, admin, used));
    if (typeof allow === 'function') allow = allow(this);
    const rules = path.join(this.dir, 'rules');
    fs.mkdirSync(rules);
    // Each question of pkexec about this user is also recorded (the program
    // asked for, one line each) by polkitd, in a folder of polkitd's own.
    this.#checks = path.join(this.dir, 'polkit-checks');
    fs.mkdirSync(this.#checks, { mode: 0o755 });
    const polkitd = fs.readFileSync('/etc/passwd', 'utf8').split('\n').find((line) => line.startsWith('polkitd:'));
    if (polkitd) fs.chownSync(this.#checks, Number(polkitd.split(':')[2]), Number(polkitd.split(':')[3]));
    const record = path.join(this.#checks, 'asked');
    fs.writeFileSync(path.join(rules, '50-kestrio-e2e.rules'), [
      'polkit.addRule(function (action, subject) {',
      `  if (action.id !== "org.freedesktop.policykit.exec" || subject.user !== ${JSON.stringify(this.name)}) return polkit.Result.NOT_HANDLED;`,
      `  polkit.spawn(["/bin/sh", "-c", 'printf "%s\\n" "$1" >>"$0"', ${JSON.stringify(record)}, action.lookup("program")]);`,
      `  return ${JSON.stringify(allow)}.indexOf(action.lookup("program")) >= 0 ? polkit.Result.YES : polkit.Result.NO;`,
      '});',
      '',
    ].join('\n'));

    // The namespace's holder mounts its view of the system, starts the system
    // bus and polkitd, reports their pids and stays until it is told to end.
    const ready = path.join(this.dir, 'ready');
    const script = [
      'set -e',
      'mount -t tmpfs -o mode=0755 kestrio-e2e /run/dbus',
      `mount -t overlay kestrio-e2e -o ${shellQuote(`lowerdir=/etc,upperdir=${etc},workdir=${etcWork}`)} /etc`,
      `mount --bind ${shellQuote(rules)} /etc/polkit-1/rules.d`,
      'dbus-daemon --system --nofork --nopidfile & bus=$!',
      'for i in $(seq 100); do [ -S /run/dbus/system_bus_socket ] && break; sleep 0.1; done',
      '/usr/lib/polkit-1/polkitd --no-debug & polkit=$!',
      `echo "$bus $polkit" >${shellQuote(`${ready}.tmp`)}`,
      `mv ${shellQuote(`${ready}.tmp`)} ${shellQuote(ready)}`,
      "trap 'kill $polkit $bus 2>/dev/null; wait; exit 0' TERM INT HUP",
      'wait',
    ].join('\n');
    const holder = spawn('unshare', ['--mount', '--propagation', 'private', '--', 'bash', '-c', script],
      { stdio: ['ignore', 'ignore', 'pipe'] });
    holder.on('error', () => {});
    let log = '';
    holder.stderr.on('data', (chunk) => { log = (log + chunk).slice(-4000); });
    track.pid(holder.pid);
    this.#holder = holder;
    await waitFor(() => fs.existsSync(ready) || holder.exitCode !== null, 20000, 'the namespace did not start');
    if (!fs.existsSync(ready)) throw new Error(`the namespace did not start: ${log}`);
    for (const pid of fs.readFileSync(ready, 'utf8').trim().split(' ').map(Number)) {
      track.pid(pid);
      this.#children.push(pid);
    }
    await waitFor(async () => /boolean true/.test((await this.runAsRoot('dbus-send', ['--system', '--print-reply',
      '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner',
      'string:org.freedesktop.PolicyKit1'], { check: false })).stdout), 20000, `polkitd did not start: ${log}`);

    this.env = {
      HOME: this.home,
      USER: this.name,
      LOGNAME: this.name,
      SHELL: '/bin/sh',
      PATH: '/usr/local/bin:/usr/bin:/bin',
      LANG: 'C.UTF-8',
      DISPLAY: desktop.display,
      XDG_RUNTIME_DIR: runtime,
      NO_AT_BRIDGE: '1',
    };
    const xcheck = await this.run('xdpyinfo', [], { check: false });
    if (xcheck.code !== 0) throw new Error(`the user cannot open ${desktop.display}: ${xcheck.stderr}`);

    const bus = this.spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', `--address=unix:path=${runtime}/bus`,
      '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
    const address = await new Promise((resolve, reject) => {
      let text = '';
      const timer = setTimeout(() => reject(new Error('the session bus did not start')), 20000);
      bus.stdout.on('data', (chunk) => {
        text += chunk;
        if (text.includes('\n')) { clearTimeout(timer); resolve(text.trim()); }
      });
    });
    this.env.DBUS_SESSION_BUS_ADDRESS = address;
    // A keyring of this user only: its password guards nothing else.
    const keyring = this.spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'],
      { stdio: ['pipe', 'ignore', 'ignore'] });
    keyring.stdin.end('kestrio-e2e-user');
    await waitFor(async () => /boolean true/.test((await this.run('dbus-send', ['--session', '--print-reply',
      '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner',
      'string:org.freedesktop.secrets'], { check: false })).stdout), 20000, 'the secret service did not start');
  }

  // The command line that runs a program inside the namespace, as root or as the user.
  #inside(asUser, command, args, env) {
    const prefix = ['nsenter', `--target=${this.#holder.pid}`, '--mount', '--'];
    const ids = asUser ? ['setpriv', `--reuid=${this.uid}`, `--regid=${this.gid}`, '--init-groups'] : [];
    const vars = env ? ['env', '-i', ...Object.entries(env).map(([k, v]) => `${k}=${v}`)] : [];
    const [first, ...rest] = [...prefix, ...ids, ...vars, command, ...args];
    return [first, rest];
  }

  // Runs a program of the user to its end: {code, stdout, stderr}.
  run(command, args, { env = {}, ...options } = {}) {
    const [cmd, rest] = this.#inside(true, command, args, { ...this.env, ...env });
    return run(cmd, rest, options);
  }

  // Runs a program as root inside the namespace (sees the test's system bus).
  runAsRoot(command, args, options = {}) {
    const [cmd, rest] = this.#inside(false, command, args, null);
    return run(cmd, rest, options);
  }

  // Starts a program of the user and keeps it until stop(); answers the child process
  // (its pid is nsenter's, which execs into the program).
  spawn(command, args, { env = {}, stdio = 'ignore' } = {}) {
    const [cmd, rest] = this.#inside(true, command, args, { ...this.env, ...env });
    const child = spawn(cmd, rest, { stdio });
    child.on('error', () => {});
    track.pid(child.pid);
    this.#children.push(child.pid);
    return child;
  }

  // The programs pkexec asked polkitd to run as root for this user so far, in order.
  polkitChecks() {
    const file = path.join(this.#checks, 'asked');
    return fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n').filter(Boolean) : [];
  }

  // The secret of an item in this user's keyring (`secret-tool lookup` as the user), or null.
  async secret(attributes) {
    const r = await this.run('secret-tool', ['lookup', ...Object.entries(attributes).flat()], { check: false });
    return r.code === 0 ? r.stdout : null;
  }

  async stop() {
    for (const pid of this.#children.reverse()) await stopProcess(pid);
    this.#children = [];
    if (this.#holder) {
      await stopProcess(this.#holder.pid);
      this.#holder = null;
    }
    if (this.dir) {
      await sleep(0);
      fs.rmSync(this.dir, { recursive: true, force: true });
      untrack.dir(this.dir);
    }
  }
}
