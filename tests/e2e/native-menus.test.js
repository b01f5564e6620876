// No native menu anywhere: a right click through the X server on the checks
// screen, the identity screens, the administrator panel and in the PDF viewer
// of the preview opens no window (override-redirect menus included), and the
// viewer still shows the document afterwards; in the sheet the page's own menu
// shows, and no window with it. The program runs without automation, as it
// ships.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { sleep, waitFor } from './lib/processes.js';
import { KestrioUnattended } from './lib/unattended.js';
import { added, viewableWindows } from './lib/x-windows.js';

const CODE = 'MENU7';
const MARK = 'KESTRIO-RIGHT-CLICK ';
// Tells, on the console, each right click that reaches the page itself.
const PROBE = `window.addEventListener('contextmenu', (e) => console.log('${MARK}' + (e.target.id || e.target.tagName)), true);`;

describe('the web view shows no native menu', () => {
  let k;
  before(async () => {
    k = await KestrioUnattended.start({ drive: 'media', examReady: true, probe: PROBE });
  });
  after(async () => { await k?.stop(); });

  const centre = (box) => [box.x + box.width / 2, box.y + box.height / 2];

  // A right click at (x, y); `reaches` whether the page's own document gets
  // it (the viewer's frame is another origin's). Answers the windows it added.
  async function rightClick(x, y, { reaches = true } = {}) {
    const shown = await viewableWindows(k.desktop);
    const mark = k.output().length;
    await k.desktop.x('xdotool', ['mousemove', String(Math.round(x)), String(Math.round(y)), 'click', '3']);
    if (reaches) await waitFor(() => k.output().slice(mark).includes(MARK), 10000, 'the page did not get the right click');
    // A native menu opens once the page has let the click go: watch a little longer.
    let opened = [];
    const until = Date.now() + (reaches ? 1500 : 3000);
    while (Date.now() < until && opened.length === 0) {
      // The tooltip of what lies under the pointer is no menu.
      opened = added(shown, await viewableWindows(k.desktop)).filter((w) => !w.endsWith(' tooltip'));
      await sleep(200);
    }
    if (opened.length) {
      await k.screenshot(path.join(k.desktop.dir, `menu-${Date.now()}.png`));
      await k.desktop.x('xdotool', ['key', 'Escape']);
    }
    return opened;
  }

  test('the checks screen and the identity screens', async () => {
    const status = await k.waitForElement('continue-btn', { enabled: true, timeout: 90000 });
    assert.deepEqual(await rightClick(status.x + status.width / 2, status.y - 60), [], 'the checks screen');
    await k.clickElement('continue-btn');
    const field = await k.waitForElement('identity-input');
    assert.deepEqual(await rightClick(...centre(field)), [], 'the identity field');
    await k.clickElement('identity-input');
    await k.desktop.x('xdotool', ['type', '--delay', '30', CODE]);
    await k.clickElement('identity-btn');
    const confirm = await k.waitForElement('confirm-continue-btn', { enabled: true });
    assert.deepEqual(await rightClick(confirm.x + confirm.width / 2, confirm.y - 80), [], 'the confirmation');
    await k.clickElement('confirm-continue-btn');
  });

  test('the sheet shows the page\'s own menu, and no window with it', async () => {
    const sheet = await k.waitForElement('editor-container');
    await k.clickElement('editor-container');
    await k.desktop.x('xdotool', ['type', '--delay', '20', 'Tekst pracy egzaminacyjnej.']);
    assert.deepEqual(await rightClick(...centre(sheet)), [], 'the sheet');
    await k.waitForElement('custom-context-menu');
    const toolbar = await k.waitForElement('save-pdf-btn');
    await k.clickAt(sheet.x + 20, sheet.y + 20);
    await k.waitForGone('custom-context-menu');
    assert.deepEqual(await rightClick(toolbar.x - 40, toolbar.y + toolbar.height / 2), [], 'the toolbar');
  });

  test('the PDF viewer of the preview: no menu, and the document stays', async () => {
    const mark = k.output().length;
    await k.clickElement('save-pdf-btn');
    await k.clickElement('confirm-yes');
    const viewer = await k.waitForElement('pdf-preview-iframe', { timeout: 90000 });
    await waitFor(() => /CONSOLE LOG PDF [0-9a-f]+ \[/.test(k.output().slice(mark)), 30000, 'the PDF viewer did not read the PDF');
    // The viewer's page, away from its toolbar, before and after.
    const area = { x: Math.round(viewer.x + viewer.width / 4), y: Math.round(viewer.y + 80),
      width: Math.round(viewer.width / 2), height: Math.round(viewer.height / 2) };
    const crop = async (name) => {
      const shot = await k.screenshot(path.join(k.desktop.dir, `${name}.png`));
      const out = path.join(k.desktop.dir, `${name}-viewer.png`);
      await k.desktop.x('convert', [shot, '-crop', `${area.width}x${area.height}+${area.x}+${area.y}`, '+repage', out]);
      return out;
    };
    // The document has been drawn when two looks a moment apart agree.
    let shown = await crop('viewer-before');
    await waitFor(async () => {
      await sleep(500);
      const again = await crop('viewer-before');
      const same = (await k.desktop.x('compare', ['-metric', 'AE', shown, again, 'null:'], { check: false })).stderr.trim() === '0';
      shown = again;
      return same;
    }, 20000, 'the viewer did not settle');
    const blank = await k.desktop.x('convert', [shown, '-format', '%[fx:standard_deviation]', 'info:']);
    assert.ok(Number(blank.stdout) > 0, 'the viewer shows something');

    assert.deepEqual(await rightClick(area.x + area.width / 2, area.y + area.height / 2, { reaches: false }), [], 'the viewer');
    await sleep(500);
    const after = await crop('viewer-after');
    const diff = await k.desktop.x('compare', ['-metric', 'AE', shown, after, 'null:'], { check: false });
    assert.equal(diff.stderr.trim(), '0', 'the viewer no longer shows the same document');
    assert.ok(k.elements()['pdf-preview-iframe'], 'the preview is still shown');
  });

  test('the administrator panel', async () => {
    await k.launch();
    await k.clickElement('admin-shortcut', { timeout: 90000 });
    const pass = await k.waitForElement('admin-pass');
    assert.deepEqual(await rightClick(...centre(pass)), [], 'the password field');
    assert.deepEqual(await rightClick(pass.x + pass.width / 2, pass.y - 100), [], 'the panel');
    assert.equal(k.exitCode(), null);
  });
});
