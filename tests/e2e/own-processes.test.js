// The program knows its own processes by process, never by name: another
// program started under the name kestrio, through a link to it or as a copy of
// it, is judged like any other, by the forbidden-program monitor and by the
// foreign-window monitor, and is listed among the open programs. So is a
// program that a process the program started was made to run.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { processTree } from './lib/hostile.js';
import { Kestrio } from './lib/kestrio.js';
import { run, stopProcess, track, untrack, waitFor } from './lib/processes.js';
import { activateWindow, activeWindowTitle, foreignWindowWarnings, recordBlockedApps, startWindow } from './page1-page.js';
import { reachEditor } from './page2-helpers.js';

// A rule that names the program by its process, its path and its title.
const RULE = { name: 'Logo X', process_contains: ['xlogo'], path_contains: ['\\usr\\bin\\xlogo'], title_contains: ['logo x'] };
const KINDS = [{ kind: 'a link', name: 'link', link: true }, { kind: 'a copy', name: 'copy', link: false }];
// What a person accepts between a forbidden program and its report.
const REPORTED_WITHIN_MS = 3000;
const CONFIRM_DELAY_MS = 10000;

const lines = (log, message) => log.split('\n').filter((l) => l.endsWith(' | ' + message)).length;
// Starts the named program (an X client of the old kind: a Latin-1 title);
// checks that its process is called kestrio.
async function startNamed(k, windows, title, { link }) {
  const w = startWindow(k, title, { as: 'kestrio', link });
  windows.push(w);
  w.title = title;
  w.id = await k.desktop.findWindow(title);
  assert.equal(fs.readFileSync(`/proc/${w.pid}/comm`, 'utf8').trim(), 'kestrio');
  return w;
}

// A process that the program started for its web engine (the sandbox that
// holds the engine's bus proxy), made by a debugger of the user's (they may
// attach to those processes) to run xlogo in its place: the process keeps its
// number and its parent, the program's own process.
async function startInEngine(k, windows, title) {
  const injector = path.join(k.desktop.dir, 'exec-in');
  if (!fs.existsSync(injector)) {
    await run('cc', ['-O1', '-o', injector, path.join(path.dirname(new URL(import.meta.url).pathname), 'lib/hostile/exec-in.c')]);
  }
  const comm = (pid) => { try { return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim(); } catch { return ''; } };
  const cmdline = (pid) => { try { return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8'); } catch { return ''; } };
  const engine = processTree(k.pid).find((pid) => comm(pid) === 'bwrap' && cmdline(pid).includes('xdg-dbus-proxy'));
  assert.ok(engine, `no sandbox of the bus proxy below ${k.pid}`);
  const env = ['DISPLAY', 'XAUTHORITY'].filter((n) => k.desktop.env[n]).map((n) => `${n}=${k.desktop.env[n]}`);
  const done = await run(injector, [String(engine), ...env, '--', '/usr/bin/xlogo', '-title', title], { check: false });
  assert.equal(done.stdout.trim(), 'done', done.stdout + done.stderr);
  track.pid(engine);
  const w = { pid: engine, title, program: '/usr/bin/xlogo', async stop() { await stopProcess(engine); untrack.pid(engine); } };
  windows.push(w);
  w.id = await k.desktop.findWindow(title);
  assert.equal(comm(engine), 'xlogo');
  assert.ok(processTree(k.pid).includes(engine), 'it still descends from the program');
  return w;
}

describe('a program that one of the program\'s own processes was made to run', () => {
  let k;
  const windows = [];
  before(async () => {
    k = await Kestrio.start({ examReady: true, config: { blocked_apps: [RULE] } });
  });
  after(async () => {
    for (const w of windows) await w.stop();
    await k?.stop();
  });

  test('a forbidden one: reported within 3 s, listed among the open programs', async () => {
    await recordBlockedApps(k);
    const w = await startInEngine(k, windows, 'Logo X engine');
    const start = Date.now();
    await k.invoke('set_exam_mode', { enabled: true });
    await waitFor(async () => (await k.execute('return window.__blocked;')).length > 0, REPORTED_WITHIN_MS,
      'the program run by the engine\'s process is reported');
    assert.ok(Date.now() - start <= REPORTED_WITHIN_MS);
    assert.deepEqual(await k.execute('return window.__blocked;'), ['Logo X']);
    const list = await k.invoke('list_open_program_windows');
    assert.deepEqual(list.filter((e) => e.pid === w.pid), [{ pid: w.pid, exe: 'xlogo.exe', title: w.title }]);
    await w.stop();
  });

  test('its window in front for 10 s: the foreign-window warning', async () => {
    await k.launch();
    await reachEditor(k, 'OWNENG');
    const w = await startInEngine(k, windows, 'Okno engine');
    const started = Date.now();
    await activateWindow(k, w.id);
    assert.equal(await activeWindowTitle(k), w.title);
    await waitFor(async () => (await foreignWindowWarnings(k)).length === 1, CONFIRM_DELAY_MS + 5000, 'no foreign-window warning');
    assert.ok(Date.now() - started >= CONFIRM_DELAY_MS - 1000, 'the warning waited for the confirmation');
    assert.match((await foreignWindowWarnings(k))[0], /Aktywna aplikacja: \/usr\/bin\/xlogo\n/);
    await w.stop();
  });
});

describe('a program named kestrio that the program did not start', () => {
  let k;
  const windows = [];
  before(async () => {
    k = await Kestrio.start({ examReady: true, config: { blocked_apps: [RULE] } });
  });
  after(async () => {
    for (const w of windows) await w.stop();
    await k?.stop();
  });

  for (const [index, kind] of KINDS.entries()) {
    test(`${kind.kind} named kestrio of a forbidden program: reported within 3 s, listed among the open programs`, async () => {
      // The monitor reports once in a run.
      if (index > 0) await k.launch();
      await recordBlockedApps(k);
      const w = await startNamed(k, windows, `Logo X ${kind.name}`, kind);

      const before = lines(k.readLog('sys'), '[SECURITY] ✗ Wykryto uruchomioną niedozwoloną aplikację: Logo X');
      const start = Date.now();
      await k.invoke('set_exam_mode', { enabled: true });
      await waitFor(async () => (await k.execute('return window.__blocked;')).length > 0, REPORTED_WITHIN_MS,
        `${kind.kind} named kestrio is reported`);
      assert.ok(Date.now() - start <= REPORTED_WITHIN_MS);
      assert.deepEqual(await k.execute('return window.__blocked;'), ['Logo X']);
      assert.equal(lines(k.readLog('sys'), '[SECURITY] ✗ Wykryto uruchomioną niedozwoloną aplikację: Logo X'), before + 1);

      const list = await k.invoke('list_open_program_windows');
      assert.deepEqual(list.filter((e) => e.pid === w.pid), [{ pid: w.pid, exe: 'kestrio.exe', title: w.title }]);
      assert.ok(!list.some((e) => e.pid === k.pid), JSON.stringify(list));
      await w.stop();
    });
  }
});

describe('the window of a program named kestrio in front', () => {
  let k;
  const windows = [];
  before(async () => {
    k = await Kestrio.start({ examReady: true });
  });
  after(async () => {
    for (const w of windows) await w.stop();
    await k?.stop();
  });

  for (const [index, kind] of KINDS.entries()) {
    test(`${kind.kind} named kestrio in front for 10 s: the foreign-window warning`, async () => {
      // The warning ends the examination: each case writes one of its own.
      if (index > 0) await k.launch();
      await reachEditor(k, `OWN${index}`);
      const w = await startNamed(k, windows, `Okno ${kind.name}`, kind);
      const started = Date.now();
      await activateWindow(k, w.id);
      assert.equal(await activeWindowTitle(k), w.title);

      await waitFor(async () => (await foreignWindowWarnings(k)).length === 1, CONFIRM_DELAY_MS + 5000, 'no foreign-window warning');
      assert.ok(Date.now() - started >= CONFIRM_DELAY_MS - 1000, 'the warning waited for the confirmation');
      const shown = (await foreignWindowWarnings(k))[0].split('\n').map((l) => l.trim()).filter(Boolean);
      assert.deepEqual(shown, [
        '⚠️ OSTRZEŻENIE BEZPIECZEŃSTWA ⚠️',
        'Wykryto uruchomienie obcej aplikacji!',
        `Aktywna aplikacja: ${fs.realpathSync(w.program)}`,
        'Egzamin został przerwany. Wezwij osobę z komisji.',
        'Zamknij program',
      ]);
      const shot = await k.screenshot();
      if (process.env.KESTRIO_E2E_SCREENSHOTS) {
        fs.copyFileSync(shot, path.join(process.env.KESTRIO_E2E_SCREENSHOTS, `own-processes-${index}.png`));
      }
      await w.stop();
    });
  }
});

// A window drawn on the connection of a process that has ended: the X server
// names that process, which cannot be read any more.
describe('the window of a process that cannot be read in front', () => {
  let k;
  let child = 0;
  before(async () => {
    k = await Kestrio.start({ examReady: true });
  });
  after(async () => {
    await stopProcess(child);
    await k?.stop();
  });

  test('for 10 s: the foreign-window warning, named by the process number', async () => {
    await reachEditor(k, 'OWNPID');
    const helper = path.join(k.desktop.dir, 'orphan-window');
    await run('cc', ['-O1', '-o', helper, path.join(import.meta.dirname, 'lib/hostile/orphan-window.c'), '-lX11']);
    const title = 'Okno bez procesu';
    const [parent, forked] = (await k.desktop.x(helper, [title])).stdout.trim().split(' ').map(Number);
    child = forked;
    track.pid(child);
    const id = await k.desktop.findWindow(title);
    assert.ok(!fs.existsSync(`/proc/${parent}`), 'the process that connected has ended');
    const started = Date.now();
    await activateWindow(k, id);
    assert.equal(await activeWindowTitle(k), title);

    await waitFor(async () => (await foreignWindowWarnings(k)).length === 1, CONFIRM_DELAY_MS + 5000, 'no foreign-window warning');
    assert.ok(Date.now() - started >= CONFIRM_DELAY_MS - 1000, 'the warning waited for the confirmation');
    assert.match((await foreignWindowWarnings(k))[0], new RegExp(`Aktywna aplikacja: PID ${parent}\\n`));
  });
});
