// The program knows its own processes by process, never by name: another
// program started under the name kestrio, through a link to it or as a copy of
// it, is judged like any other, by the forbidden-program monitor and by the
// foreign-window monitor, and is listed among the open programs.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Kestrio } from './lib/kestrio.js';
import { waitFor } from './lib/processes.js';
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
