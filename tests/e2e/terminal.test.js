// A candidate who is no administrator starts kestrio from their exFAT stick in
// a terminal window, as the README tells, and the checks screen lists that
// terminal among the open programs. "Zamknij wymienione aplikacje" closes it,
// and nothing of kestrio goes with it: no process of the program ends, the
// page's engine writes no line, the checks screen stays as it was (it is not
// loaded again). Once as a script starts it (the program in the shell's own
// process group) and once as a shell with job control does (the program leads
// a process group of its own); the real pkexec and polkitd of
// lib/desktop-user.js, which give this user no elevation from the stick.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';

import { KestrioAsUser, running } from './lib/kestrio-as-user.js';
import { waitFor } from './lib/processes.js';
import { click, waitForChecksScreen } from './page1-page.js';

const ENGINE_LINE = /\[ERROR\] Proces silnika strony zakończył się/;
const TERMINAL = 'Terminal kandydata';

// A process and all its descendants, each with its name.
const treeOf = (root) => {
  const parents = new Map();
  for (const name of fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      parents.set(Number(name), { ppid: Number(stat.slice(close + 2).split(' ')[1]), comm: stat.slice(stat.indexOf('(') + 1, close) });
    } catch { /* gone meanwhile */ }
  }
  const tree = [root];
  for (let i = 0; i < tree.length; i += 1) {
    for (const [pid, { ppid }] of parents) if (ppid === tree[i]) tree.push(pid);
  }
  return tree.map((pid) => ({ pid, comm: parents.get(pid)?.comm }));
};
const openPrograms = (k) => k.execute(`
  const item = document.getElementById('open-programs-status');
  const list = document.getElementById('open-programs-list');
  return [item ? item.lastChild.textContent : null, list ? [...list.children].map((e) => e.textContent) : []];`);

describe('the terminal kestrio was started from, closed by the checks screen', () => {
  let k;
  before(async () => {
    k = await KestrioAsUser.start({ admin: false, exfat: { label: 'EGZAMIN' }, config: { admin_password: 'adm1n-terminal-e2e' } });
  });
  after(async () => { await k?.stop(); });

  for (const row of [{ name: 'a script', jobs: false }, { name: 'a shell with job control', jobs: true }]) {
    test(`started by ${row.name}: no process of the program ends, no engine line, the checks screen stays`, async () => {
      const start = await k.launch({ console: { terminal: true, window: true, jobs: row.jobs, title: TERMINAL } });
      assert.equal(start.relaunch, 5, k.output());
      assert.equal(start.elevatedPid, 0);
      await waitForChecksScreen(k);
      const terminal = k.terminal;
      const [status, listed] = await waitFor(async () => {
        const shown = await openPrograms(k);
        return shown[1].some((line) => line.includes(TERMINAL)) ? shown : null;
      }, 20000, 'the terminal was not listed');
      assert.equal(status, 'Otwarte programy użytkownika: 1');
      assert.deepEqual(listed, [`• PID ${terminal} — xterm.exe — ${TERMINAL}`]);

      const program = treeOf(start.firstPid);
      assert.ok(program.some((p) => /^WebKitWebProces/.test(p.comm)), JSON.stringify(program));
      const logBefore = k.readLog('sys');
      await k.execute('window.__notLoadedAgain = true;');
      await click(k, 'close-listed-programs-btn');
      await waitFor(() => !running(terminal), 10000, 'the terminal was not closed');
      const engineLines = () => k.readLog('sys').slice(logBefore.length).split('\n').filter((l) => ENGINE_LINE.test(l));
      // Until the checks have run again, or the page's engine ended.
      await waitFor(async () => engineLines().length > 0
        || (await openPrograms(k))[0] === 'Otwarte programy użytkownika - brak', 20000, 'the checks were not run again');

      assert.deepEqual(engineLines(), []);
      assert.deepEqual(program.filter((p) => !running(p.pid)), [], 'processes of the program ended');
      assert.equal(await k.execute('return window.__notLoadedAgain === true;'), true, 'the page was loaded again');
      assert.equal(await k.invoke('is_running_as_admin'), false);
      await k.endSession();
    });
  }
});
