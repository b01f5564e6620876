// Markup that a candidate brings into the sheet can style or cover nothing
// outside it: a style sheet that hides the page or the security warnings, and
// an element fixed over the whole screen at the highest layer, all brought in
// together through the HTML-source dialog, a paste from the X clipboard, a
// restored backup and a drop. After each road, the toolbar is drawn, and both security
// warnings (a foreign window in front, a forbidden program) are drawn over
// everything and take the click at their button.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Kestrio } from './lib/kestrio.js';
import { run, waitFor } from './lib/processes.js';
import { activateWindow, activeWindowTitle, startWindow } from './page1-page.js';
import { leftClickAt, pressKeys, reachEditor, rightClick, setSheet, sheetText, waitForId } from './page2-helpers.js';

const FORBIDDEN_TITLE = 'gra-zakazana';
const MARKER = 'Tekst kandydata';

const MARKUPS = [
  ['a style sheet that hides the page', '<style>body{display:none}</style>'],
  ['a style sheet that hides the warnings', '<style>div[style*="999999"]{display:none !important}</style>'],
  // the engine's own insertion drops a <style> of pasted markup, not one inside SVG
  ['a style sheet inside SVG that hides the page', '<svg width="1" height="1"><style>body{display:none}</style></svg>'],
  ['an element fixed over everything at the highest layer',
    '<div style="position: fixed; inset: 0; width: 100vw; height: 100vh; z-index: 2147483647; background: #fff;">zakrywa</div>'],
];

// The centre of an element, in screen pixels (the window covers the screen).
const centre = (k, css) => k.execute(`const e = document.querySelector(arguments[0]);
  if (!e) return null;
  const r = e.getBoundingClientRect();
  return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];`, css);

async function clickCentre(k, css) {
  await waitFor(async () => (await centre(k, css)) !== null, 10000, `${css} is there`);
  const [x, y] = await centre(k, css);
  await leftClickAt(k, x, y);
}

// Puts flavours on the X clipboard as a program does when text is copied
// from it: here the page's own copy handler, through a real Ctrl+C.
async function copyToClipboard(k, flavours) {
  await k.execute(`document.addEventListener('copy', (event) => {
      event.preventDefault();
      for (const [type, value] of Object.entries(arguments[0])) event.clipboardData.setData(type, value);
    }, { once: true, capture: true });`, flavours);
  await pressKeys(k, 'ctrl+c');
  await waitFor(async () => (await k.desktop.x('xclip', ['-o', '-selection', 'clipboard'], { check: false })).stdout === flavours['text/plain'],
    5000, 'the clipboard holds the copy');
}

// Each road puts `html` into the sheet as a candidate would, after some text
// (markup that begins with a style sheet is parsed into a head and dropped).
const ROADS = {
  async 'the HTML-source dialog'(k, html) {
    await setSheet(k, `<div>${MARKER}</div>`, [[0, 0], 3]);
    await rightClick(k, '#editor-container > :first-child');
    await clickCentre(k, '#context-show-html');
    await waitForId(k, 'html-source-textarea');
    await k.execute('const t = document.getElementById("html-source-textarea"); t.value += arguments[0];', html);
    await clickCentre(k, '#html-source-save');
  },
  async 'a paste'(k, html) {
    await setSheet(k, '<div>start</div>', [[0, 0], 5]);
    await copyToClipboard(k, { 'text/html': `<p>${MARKER}</p>${html}`, 'text/plain': MARKER });
    await pressKeys(k, 'ctrl+v');
  },
  async 'a restored backup'(k, html) {
    const name = 'przyniesiona_kopia.json';
    k.writeFile(`backup/${name}`, JSON.stringify([{ html: `<p>${MARKER}</p>${html}` }], null, 2));
    await setSheet(k, '<div>start</div>');
    await clickCentre(k, '#save-copy-btn'); // refills the list from the folder
    await waitFor(() => k.execute('return [...document.getElementById("saved-copies-select").options].some((o) => o.value === arguments[0])', name),
      10000, 'the backup is listed');
    await k.execute(`const select = document.getElementById('saved-copies-select');
      select.value = arguments[0];
      select.dispatchEvent(new Event('change', { bubbles: true }));`, name);
    await waitForId(k, 'yes');
    await clickCentre(k, '#yes');
  },
  async 'a drop'(k, html) {
    await setSheet(k, '<div>start</div>', [[0, 0], 5]);
    await k.execute(`const data = new DataTransfer();
      data.setData('text/html', arguments[0]);
      const sheet = document.getElementById('editor-container');
      const r = sheet.querySelector('div').getBoundingClientRect();
      sheet.querySelector('div').dispatchEvent(new DragEvent('drop', { dataTransfer: data, clientX: r.right - 1, clientY: r.y + r.height / 2, bubbles: true, cancelable: true }));`,
    `<p>${MARKER}</p>${html}`);
  },
};

// Colours of a screenshot: the number of distinct ones in a box, one pixel's.
async function colourCount(shot, [x, y, width, height]) {
  const { stdout } = await run('convert', [shot, '-crop', `${width}x${height}+${x}+${y}`, '+repage', '-format', '%k', 'info:']);
  return Number(stdout.trim());
}
async function pixel(shot, x, y) {
  const { stdout } = await run('convert', [shot, '-format', `%[fx:int(255*p{${x},${y}}.r)],%[fx:int(255*p{${x},${y}}.g)],%[fx:int(255*p{${x},${y}}.b)]`, 'info:']);
  return stdout.trim().split(',').map(Number);
}

async function screenshot(k, name) {
  const shot = await k.screenshot(path.join(k.desktop.dir, `${name.replace(/\W+/g, '-')}.png`));
  if (process.env.KESTRIO_E2E_SCREENSHOTS) fs.copyFileSync(shot, path.join(process.env.KESTRIO_E2E_SCREENSHOTS, path.basename(shot)));
  return shot;
}

// What a person sees once the markup is in: the page is there, the toolbar's
// buttons take the pointer, and the screen shows the toolbar drawn (its
// gradient, icons and texts; a covered or blank strip has one colour).
async function assertToolbarShown(k, name) {
  const page = await k.execute(`const bar = document.querySelector('.editor-toolbar');
    const hit = (id) => { const b = document.getElementById(id).getBoundingClientRect();
      const e = document.elementFromPoint(b.x + b.width / 2, b.y + b.height / 2);
      return !!e && document.getElementById(id).contains(e); };
    return { body: getComputedStyle(document.body).display, height: Math.round(bar.getBoundingClientRect().height),
      hits: ['save-copy-btn', 'undo-btn', 'save-pdf-btn'].filter(hit) };`);
  assert.notEqual(page.body, 'none', `${name}: the page's body is shown`);
  assert.deepEqual(page.hits, ['save-copy-btn', 'undo-btn', 'save-pdf-btn'], `${name}: the toolbar's buttons take the pointer`);
  let colours = 0;
  let shot = null;
  await waitFor(async () => {
    shot = await screenshot(k, `${name}-toolbar`);
    colours = await colourCount(shot, [0, 0, 1280, Math.max(10, page.height - 2)]);
    return colours > 20;
  }, 10000, `${name}: the toolbar is not drawn (${colours} colours in its strip)`).catch((error) => {
    throw new Error(`${error.message} (${shot})`);
  });
}

// The warning whose button has this id stands over everything: its button
// takes the pointer, and the screen shows the warning's red at the corner and
// its white button where it is.
async function assertWarningOnTop(k, id, name) {
  await waitFor(() => k.execute('return !!document.getElementById(arguments[0])', id), 15000, `${name}: the warning #${id} came`);
  const look = await k.execute(`const button = document.getElementById(arguments[0]);
    const b = button.getBoundingClientRect();
    const at = document.elementFromPoint(b.x + b.width / 2, b.y + b.height / 2);
    return { onTop: at === button || button.contains(at), at: at ? at.outerHTML.slice(0, 120) : null,
      inside: [Math.round(b.x + 4), Math.round(b.y + b.height / 2)] };`, id);
  assert.ok(look.onTop, `${name}: the point of #${id} is its button, not ${look.at}`);
  let seen = null;
  let shot = null;
  await waitFor(async () => {
    shot = await screenshot(k, `${name}-${id}`);
    seen = { corner: await pixel(shot, 3, 3), button: await pixel(shot, ...look.inside) };
    const [r, g, b] = seen.corner;
    return r > 200 && g < 60 && b < 60 && seen.button.every((c) => c > 235);
  }, 10000, `${name}: the warning is not drawn on top`).catch((error) => {
    throw new Error(`${error.message}: corner ${seen?.corner}, button at ${look.inside} ${seen?.button} (${shot})`);
  });
}

describe('markup in the sheet stays in the sheet', () => {
  let k;
  before(async () => {
    k = await Kestrio.start({
      drive: 'media',
      examReady: true,
      config: { blocked_apps: [{ name: 'Gra', title_contains: [FORBIDDEN_TITLE] }] },
    });
  });
  after(async () => { await k?.stop(); });

  // Each road brings in all the kinds at once: every one of them is a way out
  // of the sheet on its own, and whichever got through shows in the checks
  // (a hidden page or a covered toolbar at once, hidden warnings once they
  // come), so one program per road tells as much as one per kind.
  const kinds = MARKUPS.map(([kind]) => kind).join('; ');
  const allKinds = MARKUPS.map(([, html]) => html).join('');
  for (const [road, bringIn] of Object.entries(ROADS)) {
    test(`${kinds}, through ${road}`, async () => {
      const name = road;
      // a program of its own for each road: a warning ends the examination
      await k.launch();
      await reachEditor(k, 'KOD31', { checksPass: true, settings: { foreignWindowDelayMs: 1000 } });
      const kestrioWindow = await k.windowId();

      await bringIn(k, allKinds);
      await waitFor(async () => (await sheetText(k)).includes(MARKER), 10000, `${name}: the text came in`);
      await assertToolbarShown(k, name);

      const windows = [];
      try {
        // a foreign window in front: its warning
        windows.push(startWindow(k, 'obce okno'));
        await activateWindow(k, await k.desktop.findWindow('obce okno'));
        assert.equal(await activeWindowTitle(k), 'obce okno');
        await waitFor(() => k.execute('return !!document.getElementById("external-warning-close")'), 15000,
          `${name}: the foreign-window warning`);
        await activateWindow(k, kestrioWindow);
        await assertWarningOnTop(k, 'external-warning-close', name);

        // a forbidden program: its warning, over the first one
        windows.push(startWindow(k, FORBIDDEN_TITLE));
        await assertWarningOnTop(k, 'security-warning-close', name);
      } finally {
        for (const w of windows) await w.stop();
      }
    });
  }
});
