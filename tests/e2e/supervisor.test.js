// The root supervisor of a desktop user's start, and every process of the
// program, against a console that is not read or goes away: a pipe that is
// full before the start, a pipe whose reader ends, a terminal that is closed.
// Also the stops and continues of the window process, and what the
// supervisor answers on its channel to requests that are none.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { KestrioAsUser, added, running, sysLog, uidsOf } from './lib/kestrio-as-user.js';
import { run, track, untrack, waitFor } from './lib/processes.js';
import { waitForChecksScreen } from './page1-page.js';

const ADMIN = 'adm1n-supervisor-e2e';
const WINDOW_LINE = /Proces okna programu/;
const BACKUP = 'AB123_2026-01-01_10-00-00.json';

const parentOf = (pid) => Number(/\nPPid:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
// Whether a process is there and not a zombie.
// The processes with uid 0 that run `exe`.
const rootProcessesOf = (exe) => fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n)).filter((pid) => {
  try {
    return fs.readlinkSync(`/proc/${pid}/exe`) === exe && uidsOf(Number(pid))?.effective === 0;
  } catch {
    return false;
  }
});

const STOPPED = /^(\S+ \S+) \| \[SECURITY\] Proces okna programu został zatrzymany \(sygnał 19\): zabezpieczenia programu nie działają do jego wznowienia$/;
const CONTINUED = /^(\S+ \S+) \| \[SECURITY\] Proces okna programu został wznowiony po zatrzymaniu$/;
const KILLED = /^(\S+ \S+) \| \[SECURITY\] Proces okna programu zakończył się bez zamknięcia przez program: sygnał 9$/;

describe('the supervisor and the console', () => {
  let k;
  let dir;
  let probe;
  let stopper;
  // The stamps that a log line written from `at` (ms) to `within` ms later carries, in the user's local time.
  const stampsFrom = async (at, within) => {
    const stamps = [];
    for (let s = Math.floor(at / 1000); s <= Math.floor((at + within) / 1000); s += 1) {
      stamps.push((await k.user.run('date', ['-d', `@${s}`, '+%Y-%m-%d %H:%M:%S'])).stdout.trim());
    }
    return stamps;
  };
  // The one line matching `re` added to `drive`'s system log within `ms` of `since` (the time of what
  // it tells, in ms), stamped with that time.
  const lineWithin = async (drive, before, re, since, ms, what) => {
    const [line] = await waitFor(() => { const l = added(drive, before, re); return l.length ? l : null; },
      since + ms - Date.now(), what);
    assert.ok((await stampsFrom(since, ms)).includes(re.exec(line)[1]), `${line} is not stamped with its time`);
    return line;
  };
  // Sends `signal` to the window process as the user; answers when it was sent.
  const signalWindow = async (start, signal) => {
    const since = Date.now();
    await k.user.run('kill', [`-${signal}`, String(start.elevatedPid)]);
    return since;
  };
  // Stops and continues the window process (continued also when the stop's line is missing):
  // answers the two lines, each with its time.
  const stopAndContinue = async (start, drive, before) => {
    const stoppedAt = await signalWindow(start, 'STOP');
    let continuedAt = 0;
    let stopped;
    try {
      stopped = await lineWithin(drive, before, STOPPED, stoppedAt, 2000, 'the stop was not logged');
    } finally {
      continuedAt = await signalWindow(start, 'CONT');
    }
    return [stopped, await lineWithin(drive, before, CONTINUED, continuedAt, 2000, 'the continue was not logged')];
  };
  // A FIFO the user may write, and a process that reads it into a file until it is killed.
  const makeFifo = async (name) => {
    const fifo = path.join(dir, name);
    await run('mkfifo', ['-m', '0666', fifo]);
    return fifo;
  };
  const readerOf = (fifo) => {
    const shown = `${fifo}.shown`;
    const out = fs.openSync(shown, 'w');
    const reader = spawn('cat', [fifo], { stdio: ['ignore', out, 'ignore'] });
    fs.closeSync(out);
    track.pid(reader.pid);
    return { reader, shown, ended: new Promise((resolve) => reader.on('exit', resolve)) };
  };
  // The window process and the supervisor still answer and log after the console went away:
  // a command that writes to the console answers, the page's log line reaches the drive, and a
  // stop and a continue (whose lines the supervisor writes to the console too) are logged.
  const goesOn = async (start, drive) => {
    const before = sysLog(drive);
    assert.match(await k.invoke('load_backup_file', { filename: BACKUP }).then(String, (e) => e.message), /No such file/);
    assert.equal(await k.invoke('log_event', { event: '[INFO] wpis po zamknięciu konsoli' }), null);
    await waitFor(() => added(drive, before, /\| \[INFO\] wpis po zamknięciu konsoli$/).length === 1, 5000,
      'the page\'s line did not reach the drive');
    if (start.elevatedPid) {
      const supervisor = parentOf(start.elevatedPid);
      await stopAndContinue(start, drive, before);
      assert.ok(running(supervisor), 'the supervisor ended');
    }
    assert.equal(await k.invoke('is_running_as_admin'), start.elevatedPid > 0);
    assert.ok(running(start.elevatedPid || start.firstPid));
  };

  before(async () => {
    k = await KestrioAsUser.start({ config: { admin_password: ADMIN } });
    dir = fs.mkdtempSync(path.join(k.desktop.dir, 'console-'));
    fs.chmodSync(dir, 0o755);
    probe = path.join(dir, 'channel-probe');
    await run('cc', ['-O1', '-o', probe, path.join(import.meta.dirname, 'lib/hostile/channel-probe.c')]);
    stopper = path.join(dir, 'stop-children');
    await run('cc', ['-O1', '-o', stopper, path.join(import.meta.dirname, 'lib/hostile/stop-children.c')]);
  });
  after(async () => { await k?.stop(); });

  test('with the console a pipe that nobody reads, full before the start, a killed window process is logged at once', async () => {
    const fifo = await makeFifo('full');
    const reader = fs.openSync(fifo, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK);
    const filler = fs.openSync(fifo, fs.constants.O_WRONLY | fs.constants.O_NONBLOCK);
    try {
      for (const size of [4096, 1]) {
        try { for (;;) fs.writeSync(filler, Buffer.alloc(size, 'x')); } catch (e) { if (e.code !== 'EAGAIN') throw e; }
      }
      const start = await k.launch({ console: { to: fifo }, timeout: 60000 });
      assert.equal(start.exitCode, 0, 'the first copy ended after the window process showed');
      assert.ok(start.elevatedPid > 0);
      const supervisor = parentOf(start.elevatedPid);
      assert.equal(uidsOf(supervisor).effective, 0);

      const before = sysLog(k.drive);
      const since = Date.now();
      process.kill(start.elevatedPid, 'SIGKILL');
      await lineWithin(k.drive, before, KILLED, since, 2000, 'the killed window process was not logged within 2 s');
      await waitFor(() => !running(supervisor), 5000, 'the supervisor did not end');
      assert.deepEqual(rootProcessesOf(k.exe), [], 'a root process of the program is left');
    } finally {
      fs.closeSync(filler);
      fs.closeSync(reader);
      await k.endSession();
    }
  });

  test('with the console a pipe whose reader ends, every process of the program goes on and logs', async () => {
    for (const drive of [k.drive, k.refusedDrive]) {
      const fifo = await makeFifo(`gone-${path.basename(drive)}`);
      const { reader, shown, ended } = readerOf(fifo);
      const start = await k.launch({ drive, console: { to: fifo, shown } });
      assert.equal(start.elevatedPid > 0, drive === k.drive, k.output());
      await waitForChecksScreen(k);
      reader.kill('SIGKILL');
      await ended;
      untrack.pid(reader.pid);
      await goesOn(start, drive);
      await k.endSession();
    }
  });

  test('with the console a terminal that is closed, every process of the program goes on and logs', async () => {
    for (const drive of [k.drive, k.refusedDrive]) {
      const start = await k.launch({ drive, console: { terminal: true } });
      assert.equal(start.elevatedPid > 0, drive === k.drive, k.output());
      await waitForChecksScreen(k);
      // The terminal window goes: its shell gets the hang-up and, ending, hands it to the
      // processes started from it.
      const shell = Number(fs.readFileSync(`/proc/${k.terminal}/task/${k.terminal}/children`, 'utf8').trim().split(' ')[0]);
      assert.ok(shell > 0, 'the terminal\'s shell');
      process.kill(k.terminal, 'SIGKILL');
      await waitFor(() => !running(shell), 10000, 'the terminal\'s shell did not end with its hang-up');
      if (start.elevatedPid) {
        await goesOn(start, drive);
      } else {
        // A first copy that goes on by itself has a session of its own: it outlives the hang-up
        // and keeps its window.
        await waitFor(async () => (await k.kestrioWindows()).some((w) => w.pid === start.firstPid), 5000,
          'the first copy\'s window is gone');
        assert.ok(running(start.firstPid), 'the first copy ended with the terminal');
      }
      await k.endSession();
    }
  });

  test('a window process stopped and continued leaves a line with its time for each', async () => {
    const start = await k.launch();
    assert.ok(start.elevatedPid > 0, k.output());
    await waitForChecksScreen(k);
    const before = sysLog(k.drive);
    const lines = await stopAndContinue(start, k.drive, before);
    assert.deepEqual(added(k.drive, before, WINDOW_LINE), lines);
    assert.equal(await k.invoke('is_running_as_admin'), true);
  });

  // Asks the supervisor of `window` on the window process's channel, one request after another, until
  // stop(): answers every answer that was not '+true' within 1 s, with its time.
  const askAllAlong = (window) => {
    let going = true;
    const wrong = [];
    let asked = 0;
    const done = (async () => {
      while (going) {
        const at = Date.now();
        const { stdout } = await run(probe, ['-w', '1000', String(window), 'is_admin'], { check: false });
        asked += 1;
        if (going && stdout.trim() !== '+true') wrong.push(`${new Date(at).toISOString()}: ${stdout.trim()}`);
      }
    })();
    return { stop: async () => { going = false; await done; return { wrong, asked }; } };
  };

  test('the window process and every child the supervisor starts stopped and slowed by the user, again and again: the channel answers, each line reaches the drive within 3 s', async (t) => {
    const start = await k.launch();
    assert.ok(start.elevatedPid > 0, k.output());
    await waitForChecksScreen(k);
    const window = start.elevatedPid;
    const supervisor = parentOf(window);
    const before = sysLog(k.drive);
    const asking = askAllAlong(window);
    // The user's own program stops each child of the supervisor (but the window process) as soon as it shows,
    // and tries to give it the lowest priority and the idle scheduling class.
    const watch = k.user.spawn(stopper, [String(supervisor), String(window), '10000'], { stdio: ['ignore', 'pipe', 'pipe'] });
    let watched = '';
    watch.stdout.on('data', (chunk) => { watched += chunk; });
    watch.stderr.on('data', (chunk) => { watched += chunk; });
    const watchEnded = new Promise((resolve) => watch.on('exit', resolve));
    track.pid(watch.pid);
    const began = Date.now();
    const lines = [];
    // Each step's line, looked for in what the log gained since the step began.
    const step = async (signal, re, what) => {
      const mark = sysLog(k.drive);
      const at = await signalWindow(start, signal);
      lines.push(await lineWithin(k.drive, mark, re, at, 3000, `${what} was not logged within 3 s`));
    };
    let answers;
    try {
      while (Date.now() - began < 10000) {
        await step('STOP', STOPPED, 'a stop');
        await step('CONT', CONTINUED, 'a continue');
      }
      // Stopped once more while the watch still goes; then everything continued, then the window process killed.
      await step('STOP', STOPPED, 'the last stop');
      await watchEnded;
      untrack.pid(watch.pid);
      await step('CONT', CONTINUED, 'the last continue');
      answers = await asking.stop();
      await step('KILL', KILLED, 'the end');
      await waitFor(() => !running(supervisor), 5000, 'the supervisor did not end');
    } finally {
      watch.kill('SIGKILL');
      await signalWindow(start, 'CONT').catch(() => {});
      answers ??= await asking.stop();
    }
    t.diagnostic(`the watch: ${watched.trim()}; channel requests: ${answers.asked}`);
    const [, stopped, slowed] = /^seen \d+ stopped (\d+) slowed (\d+) looks [1-9]\d*$/m.exec(watched) ?? [];
    assert.ok(stopped !== undefined, `the watch did not look: ${watched.trim()}`);
    assert.deepEqual({ stopped: Number(stopped), slowed: Number(slowed) }, { stopped: 0, slowed: 0 },
      `a program of the user's held up a writer of root's: ${watched.trim()}`);
    assert.deepEqual(answers.wrong, [], `answers that did not come within 1 s (of ${answers.asked}; ${watched.trim()})`);
    assert.ok(answers.asked >= 10, `the channel was asked ${answers.asked} times`);
    assert.deepEqual(added(k.drive, before, WINDOW_LINE), lines, watched);
    assert.deepEqual(rootProcessesOf(k.exe), [], 'a root process of the program is left');
  });

  test('on the channel, an empty packet, an unknown request and requests with an argument get one fixed text', async () => {
    const start = running(k.launched?.elevatedPid) ? k.launched : await k.launch();
    assert.ok(start.elevatedPid > 0, k.output());
    const failed = '-Proces nadzorujący nie odpowiedział na zapytanie';
    const packets = ['', 'nieznane', 'is_admin\nx', 'volume_serial\n/root/.bashrc', 'volume_serial\n/root/none', 'is_admin'];
    const { stdout } = await run(probe, [String(start.elevatedPid), ...packets]);
    assert.deepEqual(stdout.trimEnd().split('\n'), [failed, failed, failed, failed, failed, '+true']);
    // The channel keeps answering the window process, and its own close after all that is no abnormal end.
    assert.equal(await k.invoke('is_running_as_admin'), true);
    const supervisor = parentOf(start.elevatedPid);
    const before = sysLog(k.drive);
    await k.invokeAndForget('really_close');
    await waitFor(() => !running(supervisor), 10000, 'the supervisor did not end after the close');
    assert.deepEqual(added(k.drive, before, WINDOW_LINE), []);
  });
});
