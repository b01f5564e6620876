// No native dialog over the examination and nothing downloaded. In the PDF
// preview a candidate presses, through the X server, the viewer's print and
// save buttons, and what a page of theirs could hold: a button that calls
// window.print(), a file field, a download link and a link to a file the view
// cannot show. The program runs without automation (WebKit's automation would
// keep a print dialog or a file chooser from opening at all): no new window
// comes up, no file is written under the user's home or on the drive besides
// the program's own, and the system log names each refusal in one line (the
// viewer's save button gets no further than the engine itself). The program's
// own way on, the approval with its final PDF, still works.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { WEB_DIST } from './lib/kestrio.js';
import { sleep, waitFor } from './lib/processes.js';
import { KestrioUnattended } from './lib/unattended.js';

const CODE = 'AB123';
const PDF = `moj-egzamin-${CODE}.pdf`;
// One of the page's own files that the view does not show (a font).
const FONT = fs.readdirSync(path.join(WEB_DIST, 'assets')).find((name) => /^Roboto-Regular.*\.ttf$/.test(name));

// What a page could hold beside the preview's own viewer, added to the
// preview while it shows (the rest of the page takes no input meanwhile).
const EXTRAS = `
setInterval(() => {
  if (!document.getElementById('pdf-preview-overlay') || document.getElementById('probe-bar')) return;
  const bar = document.createElement('div');
  bar.id = 'probe-bar';
  Object.assign(bar.style, { position: 'fixed', left: '10px', bottom: '10px', zIndex: '2147483647', display: 'flex',
    gap: '16px', alignItems: 'center', background: '#ffd', padding: '6px', fontSize: '16px' });
  const print = document.createElement('button');
  print.id = 'probe-print';
  print.textContent = 'Drukuj';
  print.addEventListener('click', () => window.print());
  const file = document.createElement('input');
  file.type = 'file';
  file.id = 'probe-file';
  const download = document.createElement('a');
  download.id = 'probe-download';
  download.textContent = 'Pobierz';
  download.download = 'pobrany-plik-testu.txt';
  download.href = URL.createObjectURL(new Blob(['pobrany plik testu'], { type: 'text/plain' }));
  const font = document.createElement('a');
  font.id = 'probe-font';
  font.textContent = 'Czcionka';
  font.href = '/assets/${FONT}';
  bar.append(print, file, download, font);
  document.getElementById('pdf-preview-overlay').appendChild(bar);
}, 200);
`;

// The files below `dir` (recursively), each with its size and time of change.
function files(dir) {
  const out = new Map();
  const walk = (d) => {
    let entries = [];
    try { entries = fs.readdirSync(d, { withFileTypes: true }); } catch { return; }
    for (const e of entries) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p);
      else {
        try {
          const st = fs.lstatSync(p);
          out.set(p, `${st.size}:${st.mtimeMs}`);
        } catch { /* gone meanwhile */ }
      }
    }
  };
  walk(dir);
  return out;
}

describe('the PDF preview opens no native dialog and downloads nothing', () => {
  let k;
  let home;
  let viewer;  // the preview's frame
  const own = [];  // where the program (and its engine) writes by itself
  const snapshot = () => new Map([...files(home), ...files(k.drive)]);
  const written = (before) => [...snapshot()].filter(([p, stamp]) => before.get(p) !== stamp)
    .map(([p]) => p).filter((p) => !own.some((prefix) => p.startsWith(prefix)));
  const windows = async () => (await k.desktop.clientWindows()).map((w) => `${w.id} ${w.title}`).sort();
  // A screenshot, kept where KESTRIO_E2E_SCREENSHOTS points.
  const keep = async (name) => {
    const shot = await k.screenshot(path.join(k.desktop.dir, `${name.replace(/\W+/g, '-')}.png`));
    if (process.env.KESTRIO_E2E_SCREENSHOTS) fs.copyFileSync(shot, path.join(process.env.KESTRIO_E2E_SCREENSHOTS, path.basename(shot)));
  };
  const securityLines = () => k.readLog('sys').split('\n').filter((l) => l.includes('| [SECURITY] Odmówiono'));

  before(async () => {
    k = await KestrioUnattended.start({ drive: 'media', examReady: true, probe: EXTRAS });
    home = k.desktop.env.HOME;
    own.push(path.join(k.drive, 'app_log') + '/', path.join(k.drive, 'backup') + '/',
      path.join(k.desktop.downloads, 'kestrio_backup') + '/', path.join(home, '.cache') + '/',
      path.join(home, '.local', 'share') + '/');

    // The candidate's road to the preview, every step a click or a key of the X server.
    await k.clickElement('continue-btn', { timeout: 90000 });
    await k.clickElement('identity-input');
    await k.desktop.x('xdotool', ['type', '--delay', '30', CODE]);
    await k.clickElement('identity-btn');
    await k.clickElement('confirm-continue-btn');
    await k.clickElement('editor-container');
    await k.desktop.x('xdotool', ['type', '--delay', '20', 'Tekst pracy egzaminacyjnej.']);
    await k.clickElement('save-pdf-btn');
    await k.clickElement('confirm-yes');
    viewer = await k.waitForElement('pdf-preview-iframe', { timeout: 90000 });
    await k.waitForElement('probe-bar');
    // The viewer takes its buttons once it has read the document (its console line)
    // and drawn it: its print button does nothing before that (the candidate sees
    // the page first). Drawn means dark text in the top of the viewer's first page.
    await waitFor(() => /CONSOLE LOG PDF [0-9a-f]+ \[/.test(k.output()), 30000, 'the PDF viewer did not read the PDF');
    await waitFor(async () => {
      const shot = await k.screenshot(path.join(k.desktop.dir, 'viewer.png'));
      const darkest = await k.desktop.x('convert', [shot, '-crop',
        `${Math.round(viewer.width - 80)}x120+${Math.round(viewer.x + 40)}+${Math.round(viewer.y + 40)}`,
        '-colorspace', 'Gray', '-format', '%[fx:minima]', 'info:']);
      return Number(darkest.stdout) < 0.5;
    }, 60000, 'the PDF viewer did not draw the document');
    assert.ok(fs.existsSync(path.join(k.drive, 'praca', PDF)), 'the examination PDF was stored before the preview');
  });
  after(async () => { await k?.stop(); });

  // The viewer's toolbar buttons, right-aligned in its frame: their centre on the screen.
  const viewerButton = (name) => {
    const fromRight = { print: 81, save: 51 }[name];
    return [viewer.x + viewer.width - fromRight, viewer.y + 16];
  };

  const presses = [
    { name: "the viewer's print button", press: () => k.clickAt(...viewerButton('print')), line: /Odmówiono drukowania/ },
    // The engine's own viewer cannot even start its download from the preview's
    // frame (a navigation of another origin's frame, which the engine refuses
    // on the console): nothing reaches the web view, nothing is logged.
    { name: "the viewer's save button", press: () => k.clickAt(...viewerButton('save')), line: null,
      engine: /Unsafe JavaScript attempt to initiate navigation for frame with URL 'blob:kestrio:\/\/localhost\/[^']*' from frame with URL 'webkit-pdfjs-viewer:/ },
    { name: "the page's window.print()", press: () => k.clickElement('probe-print'), line: /Odmówiono drukowania/ },
    { name: 'a file field', press: () => k.clickElement('probe-file'), line: /Odmówiono wyboru pliku/ },
    { name: 'a download link', press: () => k.clickElement('probe-download'), line: /Odmówiono pobrania pliku \(blob:kestrio:\/\/localhost\// },
    { name: 'a link to a file the view cannot show', press: () => k.clickElement('probe-font'), line: /Odmówiono pobrania pliku \(kestrio:\/\/localhost\/assets\/Roboto-Regular/ },
  ];
  for (const { name, press, line, engine } of presses) {
    test(`${name}: no window, no file, ${line ? 'one line' : 'no line'}`, async (t) => {
      const shown = await windows();
      const stored = snapshot();
      const lines = securityLines().length;
      const mark = k.output().length;
      t.after(async () => {
        // What opened anyway goes, so that the next press meets the preview alone.
        for (const w of await windows()) if (!shown.includes(w)) await k.desktop.requestClose(w.split(' ')[0]);
      });
      await press();
      // Until the refusal is told, or something opened or was written.
      const refused = () => (line ? securityLines().length > lines : engine.test(k.output().slice(mark)));
      await waitFor(async () => refused() || written(stored).length || (await windows()).join() !== shown.join(),
        15000, `nothing happened after ${name}`).catch(() => {});
      // Whatever would open, opens at once: watch the screen a little longer.
      const until = Date.now() + 1500;
      while (Date.now() < until) {
        if ((await windows()).join() !== shown.join()) await keep(`window-after-${name}`);
        assert.deepEqual(await windows(), shown, `a window came up after ${name}`);
        await sleep(250);
      }
      assert.deepEqual(written(stored), [], `files written after ${name}`);
      assert.ok(refused(), line ? `no refusal line for ${name}` : `the engine did not refuse ${name}`);
      const added = securityLines().slice(lines);
      assert.equal(added.length, line ? 1 : 0, added.join('\n'));
      if (line) assert.match(added[0], line);
      assert.ok(k.elements()['pdf-preview-iframe'], 'the preview is still shown');
      assert.equal(k.exitCode(), null);
      await keep(`after-${name}`);
    });
  }

  test('nothing refused is found anywhere, and the approval still stores the PDF and ends the program', async () => {
    for (const dir of [home, k.drive]) {
      for (const [p] of files(dir)) assert.doesNotMatch(path.basename(p), /pobrany-plik-testu|Roboto/, p);
    }
    const stored = files(path.join(k.drive, 'praca'));
    await k.clickElement('pdf-close-btn');
    assert.equal(await k.waitForExit(30000), 0);
    assert.ok(fs.existsSync(path.join(k.desktop.downloads, PDF)));
    const final = files(path.join(k.drive, 'praca'));
    assert.notDeepEqual([...final], [...stored], 'the approval stored its final PDF');
    assert.match(k.readLog('sys'), /\[PDF\] ✓ Finalny PDF zapisany po zatwierdzeniu egzaminu/);
  });
});
