// What root's supervisor takes from the start that a user prepared: a user
// who is no administrator starts a copy of root's (which polkit lets run as
// root), with its standard error an O_PATH descriptor of a FIFO that only root
// may write, or under tight resource limits with signals ignored and blocked.
// Root opens nothing through what the user handed it, and no limit or signal
// state of the user's choosing holds, stops or ends it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { processTree } from './lib/hostile.js';
import { KestrioAsUser, added, running, sysLog, uidsOf } from './lib/kestrio-as-user.js';
import { shellQuote } from './lib/kestrio.js';
import { run, track, waitFor } from './lib/processes.js';
import { waitForChecksScreen } from './page1-page.js';

const ADMIN = 'adm1n-supervisor-start-e2e';
const KILLED = /\| \[SECURITY\] Proces okna programu zakończył się bez zamknięcia przez program: sygnał 9$/;
const STOPPED = /\| \[SECURITY\] Proces okna programu został zatrzymany \(sygnał 19\)/;
const CONTINUED = /\| \[SECURITY\] Proces okna programu został wznowiony po zatrzymaniu$/;

const parentOf = (pid) => Number(/\nPPid:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

// The descriptors of `pids` that are open on `file` for writing: [{pid, fd}].
function writersOf(file, pids) {
  const { dev, ino } = fs.statSync(file);
  const found = [];
  for (const pid of pids) {
    let fds = [];
    try { fds = fs.readdirSync(`/proc/${pid}/fd`); } catch { continue; }
    for (const fd of fds) {
      try {
        const target = fs.statSync(`/proc/${pid}/fd/${fd}`);
        if (target.dev !== dev || target.ino !== ino) continue;
        const flags = parseInt(/^flags:\s+([0-7]+)/m.exec(fs.readFileSync(`/proc/${pid}/fdinfo/${fd}`, 'utf8'))[1], 8);
        if ((flags & 3) !== 0) found.push({ pid, fd: Number(fd) });
      } catch { /* gone meanwhile */ }
    }
  }
  return found;
}

// The rows of a /proc/PID/limits file: {name: [soft, hard]}.
const limitsOf = (pid) => Object.fromEntries(fs.readFileSync(`/proc/${pid}/limits`, 'utf8').split('\n').slice(1)
  .map((line) => /^(Max [a-z ]+?)\s{2,}(\S+)\s+(\S+)/.exec(line)).filter(Boolean).map((m) => [m[1], [m[2], m[3]]]));
// The signal sets of /proc/PID/status, as hexadecimal masks.
const signalsOf = (pid) => {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  return Object.fromEntries(['SigBlk', 'SigIgn'].map((name) => [name, new RegExp(`\\n${name}:\\s+([0-9a-f]+)`).exec(status)[1]]));
};
const has = (mask, signal) => (BigInt(`0x${mask}`) >> BigInt(signal - 1)) & 1n;
const SIGNALS = { SIGCHLD: 17, SIGTERM: 15, SIGUSR1: 10 };

describe("root's supervisor and the state of the user's start", () => {
  let k;
  let tools;
  let startAs;
  let probe;
  before(async () => {
    k = await KestrioAsUser.start({ admin: false, rootOwned: true, config: { admin_password: ADMIN } });
    tools = fs.mkdtempSync(path.join(k.desktop.dir, 'start-'));
    fs.chmodSync(tools, 0o755);
    startAs = path.join(tools, 'start-as');
    probe = path.join(tools, 'channel-probe');
    await run('cc', ['-O1', '-o', startAs, path.join(import.meta.dirname, 'lib/hostile/start-as.c')]);
    await run('cc', ['-O1', '-o', probe, path.join(import.meta.dirname, 'lib/hostile/channel-probe.c')]);
  });
  after(async () => { await k?.stop(); });

  // Kills the window process and waits for its line and the supervisor's end.
  const killWindow = async (start, supervisor) => {
    const before = sysLog(k.drive);
    process.kill(start.elevatedPid, 'SIGKILL');
    await waitFor(() => added(k.drive, before, KILLED).length === 1, 3000, 'the killed window process was not logged within 3 s');
    await waitFor(() => !running(supervisor), 5000, 'the supervisor did not end');
  };

  for (const mode of [0o600, 0o644]) {
    test(`standard error an O_PATH descriptor of root's FIFO (${mode.toString(8)}): no process of the program can write to it`, async () => {
      const folder = fs.mkdtempSync(path.join(k.desktop.dir, 'root-fifo-'));
      fs.chmodSync(folder, 0o755);
      const fifo = path.join(folder, 'fifo');
      await run('mkfifo', ['-m', mode.toString(8), fifo]);
      // Root reads it all along, so a writer's open would succeed at once.
      const reader = fs.openSync(fifo, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK);
      try {
        // (The first copy's relaunch lines go to its standard error, nowhere.)
        const start = await k.launch({ prefix: [startAs, '--stderr-path', fifo, '--'] });
        assert.equal(start.exitCode, 0, k.output());
        assert.ok(start.elevatedPid > 0);
        const supervisor = parentOf(start.elevatedPid);
        assert.equal(uidsOf(supervisor).effective, 0);
        await waitForChecksScreen(k);
        // Lines for the console of every process: a stop and a continue (the supervisor's) and a
        // command's failure (the window process's).
        const before = sysLog(k.drive);
        process.kill(start.elevatedPid, 'SIGSTOP');
        await waitFor(() => added(k.drive, before, STOPPED).length === 1, 3000, 'the stop was not logged');
        process.kill(start.elevatedPid, 'SIGCONT');
        await waitFor(() => added(k.drive, before, CONTINUED).length === 1, 3000, 'the continue was not logged');
        await k.invoke('load_backup_file', { filename: 'AB123_2026-01-01_10-00-00.json' }).catch(() => {});
        const programs = processTree(supervisor);
        assert.ok(programs.length >= 3, `the supervisor, the window process and the web engine's: ${programs}`);
        assert.deepEqual(writersOf(fifo, programs), []);
        await killWindow(start, supervisor);
        const buffer = Buffer.alloc(4096);
        let got = 0;
        try { got = fs.readSync(reader, buffer); } catch (e) { if (e.code !== 'EAGAIN') throw e; }
        assert.equal(buffer.subarray(0, got).toString(), '', 'lines reached the FIFO');
      } finally {
        fs.closeSync(reader);
        await k.endSession();
      }
    });
  }

  // The scheduling that a start chose goes through pkexec's set-id exec as it is (the idle class,
  // which the unit test tries, would hold up the first copy itself on a busy computer).
  // The system's processors are those of its first process: a test run limited to some of a
  // machine's processors (taskset) does not limit the supervisor, which takes every one.
  test('started in the batch class on one processor, with the lowest I/O priority, a timer slack of a second and OOM score 1000, the supervisor has the system\'s scheduling', async () => {
    const start = await k.launch({ prefix: ['/bin/sh', '-c',
      'echo 1000 >/proc/self/oom_score_adj && echo 1000000000 >/proc/self/timerslack_ns && exec "$@"', 'sh',
      '/usr/bin/chrt', '--batch', '0', '/usr/bin/taskset', '-c', '0', '/usr/bin/ionice', '-c', '2', '-n', '7'] });
    assert.equal(start.exitCode, 0, k.output());
    assert.ok(start.elevatedPid > 0);
    const supervisor = parentOf(start.elevatedPid);
    try {
      assert.equal(uidsOf(supervisor).effective, 0);
      const cpus = (pid) => /\nCpus_allowed_list:\s+(\S+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1];
      const io = await run('/usr/bin/ionice', ['-p', String(supervisor)]);
      assert.deepEqual({
        class: fs.readFileSync(`/proc/${supervisor}/stat`, 'utf8').split(') ')[1].split(' ')[38],
        cpus: cpus(supervisor),
        io: io.stdout.trim(),
        slack: fs.readFileSync(`/proc/${supervisor}/timerslack_ns`, 'utf8').trim(),
        oom: fs.readFileSync(`/proc/${supervisor}/oom_score_adj`, 'utf8').trim(),
      }, { class: '0', cpus: cpus(1), io: 'none: prio 0', slack: '50000', oom: '0' });
      await waitForChecksScreen(k);
      await killWindow(start, supervisor);
    } finally {
      await k.endSession();
    }
  });

  // The candidate asks pkexec for root's copy directly, from a start of their own: under
  // (soft) limits no program of the desktop starts under (the first copy could not show its
  // window with 16 descriptors), with signals ignored and blocked. The supervisor has the system's
  // limits and its own signal state, its window process shows, and neither the limits nor
  // a flood of requests ends it.
  test('run by pkexec under tight limits with SIGCHLD, SIGTERM and SIGUSR1 ignored and blocked, the supervisor has its own', async () => {
    const plain = await k.launch();
    assert.equal(plain.relaunch, 42, k.output());
    await waitForChecksScreen(k);
    const own = { signals: signalsOf(parentOf(plain.elevatedPid)), limits: limitsOf(parentOf(plain.elevatedPid)) };
    await k.endSession();

    const pidFile = path.join(tools, 'supervisor.pid');
    const output = path.join(tools, 'supervisor.out');
    const wrapper = path.join(tools, 'start.sh');
    fs.writeFileSync(wrapper, [
      // The shell stays as pkexec's parent: the supervisor takes the desktop's variables from it.
      '#!/bin/sh',
      `${['/usr/bin/prlimit', '--cpu=2:', '--fsize=1048576:', '--nofile=16:', '--', startAs,
        '--ignore-block', 'CHLD', '--ignore-block', 'TERM', '--ignore-block', 'USR1', '--',
        '/usr/bin/pkexec', k.exe].map(shellQuote).join(' ')} >${shellQuote(output)} 2>&1 </dev/null &`,
      `echo $! >${shellQuote(pidFile)}`,
      'wait $!',
      '',
    ].join('\n'), { mode: 0o755 });
    for (const file of [output, pidFile]) {
      fs.writeFileSync(file, '');
      fs.chownSync(file, k.user.uid, k.user.gid);
    }
    k.user.spawn(wrapper, [], { env: { KESTRIO_AUTOMATION: '1', WEBKIT_DISABLE_COMPOSITING_MODE: '1' } });
    const supervisor = await waitFor(() => fs.existsSync(pidFile) && Number(fs.readFileSync(pidFile, 'utf8')), 10000,
      'the start did not begin');
    track.pid(supervisor);
    const window = await waitFor(async () => (await k.kestrioWindows()).find((w) => w.pid > 0 && parentOf(w.pid) === supervisor),
      90000, 'the window process showed no window').catch((e) => { throw new Error(`${e.message}\n${fs.readFileSync(output, 'utf8')}`); });
    const start = { elevatedPid: window.pid };
    track.pid(start.elevatedPid);
    try {
      assert.equal(uidsOf(supervisor).effective, 0);
      assert.deepEqual(uidsOf(start.elevatedPid), { real: k.user.uid, effective: k.user.uid });
      // The first process's limits, or as near as root's hard limits let them be here (a container
      // may give root no CAP_SYS_RESOURCE): those of a plain start.
      assert.deepEqual(limitsOf(supervisor), own.limits);
      const signals = signalsOf(supervisor);
      assert.deepEqual(signals, own.signals);
      for (const [name, number] of Object.entries(SIGNALS)) {
        assert.equal(has(signals.SigIgn, number), 0n, `${name} is ignored`);
        if (name !== 'SIGCHLD') assert.equal(has(signals.SigBlk, number), 0n, `${name} is blocked`);
      }
      assert.equal(fs.readFileSync(`/proc/${supervisor}/stat`, 'utf8').split(') ')[1].split(' ')[16], '0', 'nice value');
      assert.equal(fs.readlinkSync(`/proc/${supervisor}/cwd`), '/');
      assert.match(fs.readFileSync(`/proc/${supervisor}/status`, 'utf8'), /\nUmask:\s+0022\n/);

      // Far more requests than two seconds of processor time serve: the channel still answers.
      const { stdout } = await run(probe, [String(start.elevatedPid), '--flood', '200000', 'nieznane', 'is_admin'],
        { timeout: 600000 });
      assert.deepEqual(stdout.trimEnd().split('\n'), ['flooded 200000', '+true']);
      assert.ok(running(supervisor));
      await killWindow(start, supervisor);
    } finally {
      for (const pid of [start.elevatedPid, supervisor]) if (running(pid)) process.kill(pid, 'SIGKILL');
    }
  });
});
