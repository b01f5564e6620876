// The examination drive torn out at the start-up checks, in each way the
// program is started from a real exFAT stick (lib/exfat-volume.js) whose folder
// has spaces, a dash and Polish letters: by root for root, by a desktop user who
// is an administrator (root's supervisor through the real pkexec and polkitd,
// and the window process it starts as the user) and by a desktop user who is
// none (no elevation). The pull drops what the kernel keeps of the stick's
// files but for what processes have mapped, so from then on the program has
// only what it holds in memory. Then: no process of the program maps a file of
// the stick, none ends, and the screens the candidate meets next (the checks,
// the identity code, the editor, the preview) show and take input; the
// approval ends every process of the program, the supervisor with its window
// process, and no process ends otherwise.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { ExfatVolume } from './lib/exfat-volume.js';
import { Kestrio } from './lib/kestrio.js';
import { KestrioAsUser, running } from './lib/kestrio-as-user.js';
import { processTree } from './lib/hostile.js';
import { waitFor } from './lib/processes.js';
import { settle, waitForChecksScreen } from './page1-page.js';
import { caretAtEnd, click, sheetText, typeText, visible, waitForId } from './page2-helpers.js';

const LABEL = 'EGZ - Łódź';
const CONFIG = { admin_password: 'Komisja-Wyrwany-1', blokapp: 0 };
const TYPED = 'Tekst po wyrwaniu pendrive.';
const WINDOW_END = /Proces okna programu zakończył się/;

const statusOf = (pid) => fs.readFileSync(`/proc/${pid}/status`, 'utf8');
const parentOf = (pid) => Number(/\nPPid:\s+(\d+)/.exec(statusOf(pid))[1]);
const nameOf = (pid) => /^Name:\s+(.*)$/m.exec(statusOf(pid))[1];

// The device of the stick's files as /proc/PID/maps writes it ("07:00").
function deviceOf(file) {
  const dev = fs.statSync(file, { bigint: true }).dev;
  const major = ((dev >> 8n) & 0xfffn) | ((dev >> 32n) & ~0xfffn);
  const minor = (dev & 0xffn) | ((dev >> 12n) & ~0xffn);
  return `${major.toString(16).padStart(2, '0')}:${minor.toString(16).padStart(2, '0')}`;
}

// Every mapping of a file of `device` in the processes `pids` and their descendants.
function mappingsOf(pids, device) {
  const lines = [];
  for (const pid of new Set(pids.flatMap((p) => processTree(p)))) {
    let maps;
    try {
      maps = fs.readFileSync(`/proc/${pid}/maps`, 'utf8');
    } catch {
      continue;  // ended meanwhile
    }
    for (const line of maps.split('\n')) if (line.split(/\s+/)[3] === device) lines.push(`${pid}: ${line}`);
  }
  return lines;
}

// The preview has drawn the document: dark text in the top of the viewer's first page.
async function previewDrawn(k, file) {
  const [x, y, width] = await k.execute(`const r = document.getElementById('pdf-preview-iframe').getBoundingClientRect();
    return [r.x, r.y, r.width].map(Math.round);`);
  await waitFor(async () => {
    const shot = await k.screenshot(file);
    const darkest = await k.desktop.x('convert', [shot, '-crop', `${width - 80}x120+${x + 40}+${y + 40}`,
      '-colorspace', 'Gray', '-format', '%[fx:minima]', 'info:']);
    return Number(darkest.stdout) < 0.5;
  }, 60000, `the preview did not draw the document (${file})`);
}

async function checksDone(k) {
  await waitForChecksScreen(k, 60000);
  await waitFor(async () => k.execute('return !!document.getElementById("admin-shortcut")'), 60000, 'the checks ran');
}

const ROWS = [
  { name: 'root for root', as: null },
  { name: 'a desktop user who is an administrator', as: { admin: true } },
  { name: 'a desktop user who is no administrator', as: { admin: false } },
];

for (const row of ROWS) {
  describe(`the drive torn out at the start-up checks, started by ${row.name}`, () => {
    let k;
    let volume;
    let top;       // the program's first process: root's supervisor, or the one process of the start
    let watched;   // the program's processes that must live until the approval
    let device;
    before(async () => {
      if (row.as) {
        k = await KestrioAsUser.start({ ...row.as, exfat: { label: LABEL }, config: CONFIG });
        volume = k.volume;
        let start = await k.launch();
        await checksDone(k);
        // This desktop fails some checks: the committee's override, and a new start.
        if (await k.execute('return document.getElementById("continue-btn").disabled')) {
          await k.invoke('enable_restart_override');
          start = await k.launch();
        }
        assert.equal(start.elevatedPid > 0, row.as.admin, `elevated: ${JSON.stringify(start)}`);
        top = start.elevatedPid ? parentOf(start.elevatedPid) : k.pid;
        if (start.elevatedPid) assert.equal(nameOf(top), 'kestrio');
      } else {
        volume = await ExfatVolume.create({ label: LABEL });
        k = await Kestrio.start({ drive: volume.mountPoint, examReady: true, config: CONFIG });
        top = k.pid;
      }
      device = deviceOf(volume.here('kestrio'));
    });
    after(async () => {
      await k?.stop();
      if (!row.as) await volume?.remove();
    });

    test('pulled: no process of the program maps a file of the stick, and none ends', async () => {
      await checksDone(k);
      assert.ok(k.exe.includes(`/${LABEL}/`), k.exe);
      watched = processTree(top).filter((pid) => pid === top || pid === k.pid || /^WebKit/.test(nameOf(pid)));
      assert.ok(watched.some((pid) => /^WebKitWebProces/.test(nameOf(pid))), `the page's engine among ${watched}`);
      const mapped = mappingsOf([top], device);

      await volume.pull('torn');
      assert.deepEqual(mapped, [], 'mapped before the pull');
      assert.deepEqual(mappingsOf([top], device), [], 'mapped after the pull');
      assert.deepEqual(watched.filter((pid) => !running(pid)), [], 'processes of the program ended');
    });

    test('the identity code, the editor and the preview show; the approval ends every process of the program', async () => {
      if (await visible(k, 'override-container')) await click(k, 'override-check');
      await click(k, 'continue-btn');
      await (await waitForId(k, 'identity-input')).sendKeys('WYRW7');
      await settle(k, 'identity-btn');
      await click(k, 'identity-btn');
      await waitForId(k, 'confirm-continue-btn');
      await settle(k, 'confirm-continue-btn');
      await click(k, 'confirm-continue-btn');
      await (await waitForId(k, 'editor-container')).click();
      await caretAtEnd(k);
      await typeText(k, TYPED);
      await waitFor(async () => (await sheetText(k)).includes(TYPED), 20000, 'the text typed after the pull');
      await click(k, 'save-pdf-btn');
      await click(k, 'confirm-yes');
      await waitForId(k, 'pdf-preview-iframe', 60000);
      await previewDrawn(k, path.join(k.desktop.dir, 'preview.png'));
      assert.deepEqual(mappingsOf([top], device), [], 'mapped at the preview');
      assert.deepEqual(watched.filter((pid) => !running(pid)), [], 'processes of the program ended before the approval');

      await click(k, 'pdf-close-btn');
      if (!row.as) assert.equal(await k.waitForExit(30000), 0);
      await waitFor(() => watched.every((pid) => !running(pid)), 30000,
        `the program's processes still run after the approval: ${watched.filter((pid) => running(pid))}`);
      // The supervisor saw the program close itself: no line of a window process that ended otherwise.
      assert.doesNotMatch(k.output(), WINDOW_END);
    });
  });
}
