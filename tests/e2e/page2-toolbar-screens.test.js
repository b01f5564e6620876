// The toolbar on the screens of examination rooms. From 1024 px wide every
// item lies on the screen, clear of the others, and takes a real click; on a
// narrower screen the toolbar keeps a scroll bar in sight, and dragging it
// brings the last items onto the screen.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Kestrio } from './lib/kestrio.js';
import { waitFor } from './lib/processes.js';
import { click, reachEditor, visible, waitForId } from './page2-helpers.js';

const ITEMS = 25;

// Each toolbar item's box, and whether the point in its middle is the item's
// (nothing lies over it there).
const toolbarItems = (k) => k.execute(`return [...document.querySelector('.editor-toolbar').children].map((e) => {
  const r = e.getBoundingClientRect();
  const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
  return { name: e.id || e.dataset.cmd, left: r.left, right: r.right, top: r.top, bottom: r.bottom, own: !!hit && e.contains(hit) };
});`);

async function keepScreenshot(k, name) {
  const shot = await k.screenshot(path.join(k.desktop.dir, name));
  if (process.env.KESTRIO_E2E_SCREENSHOTS) fs.copyFileSync(shot, path.join(process.env.KESTRIO_E2E_SCREENSHOTS, name));
  return shot;
}

// A real click in the middle of an element.
async function clickThroughX(k, id) {
  const [x, y] = await k.execute(
    'const r = document.getElementById(arguments[0]).getBoundingClientRect(); return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];', id);
  await k.desktop.x('xdotool', ['mousemove', String(x), String(y), 'click', '1']);
}

// The finishing button, clicked through the X server, asks its question; "NIE" leads back.
async function finishButtonAnswers(k) {
  await clickThroughX(k, 'save-pdf-btn');
  await waitForId(k, 'confirm-no', 20000);
  await click(k, 'confirm-no');
  await waitFor(async () => !(await visible(k, 'confirm-no')), 10000, 'the question stays');
}

for (const [width, height] of [[1024, 768], [1280, 800]]) {
  describe(`the toolbar on a ${width} × ${height} screen`, () => {
    let k;
    before(async () => {
      k = await Kestrio.start({ drive: 'media', examReady: true, width, height });
      await reachEditor(k, 'AB123', { checksPass: true });
    });
    after(async () => { await k?.stop(); });

    test('every item lies on the screen, clear of the others, and the finishing button takes a real click', async () => {
      assert.equal(await k.execute('return innerWidth;'), width, 'the page is as wide as the screen');
      // the clock shows the time, as wide as it gets
      await waitFor(async () => !(await k.execute('return document.getElementById("toolbar-clock").textContent;')).includes('-'),
        70000, 'the clock did not tick');
      const items = await toolbarItems(k);
      assert.equal(items.length, ITEMS);
      for (const [i, item] of items.entries()) {
        assert.ok(item.left >= 0 && item.right <= width && item.top >= 0 && item.bottom <= 54,
          `${item.name} inside the screen and the toolbar: ${JSON.stringify(item)}`);
        assert.ok(item.own, `${item.name} is not covered in its middle`);
        if (i > 0) assert.ok(item.left >= items[i - 1].right, `${item.name} clear of ${items[i - 1].name}`);
      }
      assert.equal(await k.execute('const t = document.querySelector(".editor-toolbar"); return t.scrollWidth <= t.clientWidth;'), true,
        'nothing of the toolbar lies beyond its edge');
      await keepScreenshot(k, `toolbar-${width}x${height}.png`);
      await finishButtonAnswers(k);
    });
  });
}

describe('the toolbar on an 800 × 600 screen', () => {
  let k;
  before(async () => {
    k = await Kestrio.start({ drive: 'media', examReady: true, width: 800, height: 600 });
    await reachEditor(k, 'AB123', { checksPass: true });
  });
  after(async () => { await k?.stop(); });

  test('a scroll bar shows, and dragging it brings the finishing button and the clock onto the screen', async () => {
    const bar = await k.execute(`const t = document.querySelector('.editor-toolbar');
      const r = t.getBoundingClientRect();
      return { scrolls: t.scrollWidth > t.clientWidth, height: t.offsetHeight - t.clientHeight - parseFloat(getComputedStyle(t).borderBottomWidth), bottom: r.bottom, left: r.left,
               width: t.clientWidth, scrollWidth: t.scrollWidth };`);
    assert.ok(bar.scrolls, `the toolbar is wider than the screen: ${JSON.stringify(bar)}`);
    // a scroll bar that takes its own room is drawn at all times, not only under the mouse
    assert.ok(bar.height >= 4, `a scroll bar in sight: ${JSON.stringify(bar)}`);
    await keepScreenshot(k, 'toolbar-800x600.png');

    const y = Math.round(bar.bottom - 1.5 - bar.height / 2);
    await k.desktop.x('xdotool', ['mousemove', '20', String(y), 'mousedown', '1']);
    await k.desktop.x('xdotool', ['mousemove', '400', String(y)]);
    await k.desktop.x('xdotool', ['mousemove', '799', String(y), 'mouseup', '1']);
    const items = await waitFor(async () => {
      const now = await toolbarItems(k);
      const last = now.find((item) => item.name === 'toolbar-clock');
      return last.right <= 800 && now;
    }, 10000, 'the clock did not come onto the screen');
    for (const name of ['save-pdf-btn', 'toolbar-clock']) {
      const item = items.find((i) => i.name === name);
      assert.ok(item.left >= 0 && item.right <= 800 && item.own, `${name} on the screen: ${JSON.stringify(item)}`);
    }
    await keepScreenshot(k, 'toolbar-800x600-scrolled.png');
    await finishButtonAnswers(k);
  });
});
