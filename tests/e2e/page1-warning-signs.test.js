// The warnings' title "⚠️ OSTRZEŻENIE BEZPIECZEŃSTWA ⚠️" shows its two signs
// on a computer without a colour emoji font (the program's fonts are told to
// refuse every colour font, whatever the machine has). For both warnings (a
// foreign window in front, a forbidden program) the title's text is the exact
// text, and the screen shows each sign where it stands: the sign's colours
// (yellow and black), not only the warning's red.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Kestrio } from './lib/kestrio.js';
import { run, track, waitFor } from './lib/processes.js';
import { activateWindow, click, enterCode, startWindow, waitForChecksScreen, waitForElement } from './page1-page.js';

const TITLE = '⚠️ OSTRZEŻENIE BEZPIECZEŃSTWA ⚠️';
const SIGN = '⚠️';

// The system's fonts with every colour font refused.
function fontsWithoutColour() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrio-fonts-'));
  track.dir(dir);
  const file = path.join(dir, 'fonts.conf');
  fs.writeFileSync(file, `<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <selectfont><rejectfont><pattern><patelt name="color"><bool>true</bool></patelt></pattern></rejectfont></selectfont>
</fontconfig>
`);
  return file;
}

// The title of the warning whose button has this id, and the screen box of
// each sign in it: the element that holds just the sign, or else the sign's
// own characters.
const titleAndSigns = (k, id) => k.execute(`
  const title = document.getElementById(arguments[0]).parentElement.firstElementChild;
  const boxes = [];
  const walker = document.createTreeWalker(title, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    for (let at = node.data.indexOf(arguments[1]); at >= 0; at = node.data.indexOf(arguments[1], at + 1)) {
      let box;
      if (node.parentElement !== title && node.parentElement.textContent === arguments[1]) {
        box = node.parentElement.getBoundingClientRect();
      } else {
        const range = document.createRange();
        range.setStart(node, at);
        range.setEnd(node, at + arguments[1].length);
        box = range.getBoundingClientRect();
      }
      boxes.push([box.x, box.y, box.width, box.height].map(Math.round));
    }
  }
  return { text: title.textContent, shown: title.innerText, boxes };`, id, SIGN);

// The share of a box's pixels that pass an ImageMagick test of r, g, b.
async function share(shot, [x, y, width, height], test) {
  const { stdout } = await run('convert', [shot, '-crop', `${width}x${height}+${x}+${y}`, '+repage',
    '-fx', `(${test}) ? 1 : 0`, '-format', '%[fx:mean]', 'info:']);
  return Number(stdout.trim());
}

async function assertSignsDrawn(k, id, name) {
  const title = await titleAndSigns(k, id);
  assert.equal(title.text, TITLE, `${name}: the title's text`);
  assert.equal(title.shown.trim(), TITLE, `${name}: the title as read from the screen`);
  assert.equal(title.boxes.length, 2, `${name}: two signs`);
  const shot = await k.screenshot(path.join(k.desktop.dir, `${name}.png`));
  if (process.env.KESTRIO_E2E_SCREENSHOTS) fs.copyFileSync(shot, path.join(process.env.KESTRIO_E2E_SCREENSHOTS, path.basename(shot)));
  for (const box of title.boxes) {
    // The title is 2.5rem: a sign drawn in it is no narrow gap.
    assert.ok(box[2] >= 20 && box[3] >= 20, `${name}: the sign's box ${box} is a gap (${shot})`);
    const yellow = await share(shot, box, 'r > 0.75 && g > 0.6 && b < 0.35');
    const black = await share(shot, box, 'r < 0.25 && g < 0.25 && b < 0.25');
    assert.ok(yellow > 0.15 && black > 0.02,
      `${name}: the sign at ${box} is not drawn (yellow ${yellow.toFixed(3)}, black ${black.toFixed(3)} of its box; ${shot})`);
  }
}

describe('the warnings show their signs without a colour emoji font', () => {
  let k;
  let foreign;
  before(async () => {
    k = await Kestrio.start({ env: { FONTCONFIG_FILE: fontsWithoutColour() } });
    await waitForChecksScreen(k);
  });
  after(async () => {
    await foreign?.stop();
    await k?.stop();
  });

  test('the foreign-window warning, then the forbidden-program warning over it', async () => {
    // The checks gate is not what is tested here.
    await k.execute('document.getElementById("continue-btn").disabled = false;');
    await click(k, 'continue-btn');
    await enterCode(k, 'ZNAK1');
    await k.execute('window.__kestrioTestSettings = { foreignWindowDelayMs: 1000 };');
    const kestrioWindow = await k.windowId();
    foreign = startWindow(k, 'obce okno');
    await activateWindow(k, await k.desktop.findWindow('obce okno'));
    await waitForElement(k, 'external-warning-close');
    await activateWindow(k, kestrioWindow);
    await waitFor(async () => (await titleAndSigns(k, 'external-warning-close')).boxes.length === 2, 5000, 'the title is laid out');
    await assertSignsDrawn(k, 'external-warning-close', 'foreign-window-warning');

    await k.frameworkCall('event.emit', { event: 'blocked-app-running', payload: 'Gra' });
    await waitForElement(k, 'security-warning-close');
    await assertSignsDrawn(k, 'security-warning-close', 'forbidden-program-warning');
  });
});
