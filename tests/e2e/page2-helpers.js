// Shared steps of the editor's end-to-end tests: reaching the editor screen
// the way a candidate does, real X input (keys and right clicks through the
// program's keyboard grab), and reading the sheet.
import { By } from 'selenium-webdriver';

import { sleep, waitFor } from './lib/processes.js';
import { settle } from './page1-page.js';

export const SHEET = 'editor-container';

export async function visible(k, id) {
  return k.execute(
    'const e = document.getElementById(arguments[0]); return !!e && getComputedStyle(e).display !== "none";',
    id,
  );
}

export async function waitForId(k, id, ms = 30000) {
  await waitFor(() => visible(k, id), ms, `#${id} did not show`);
  return k.driver.findElement(By.id(id));
}

export async function click(k, id) {
  await (await waitForId(k, id)).click();
}

// From the checks screen through the identity screens into the editor. When a
// check fails on this machine the administrator's override is switched on and
// the program started again, as a committee member would do.
// With `checksPass` the checks must pass by themselves (a desktop started with `examReady`).
// `settings` become window.__kestrioTestSettings before the editor is built.
export async function reachEditor(k, code = 'AB123', { checksPass = false, settings } = {}) {
  await waitForId(k, 'continue-btn', 60000);
  await waitFor(async () => k.execute('return !!document.getElementById("admin-shortcut")'), 30000, 'checks finished');
  const blocked = await k.execute('return document.getElementById("continue-btn").disabled');
  if (checksPass && blocked) {
    const items = await k.execute('return [...document.querySelectorAll(".status-list li")].map((li) => li.textContent)');
    throw new Error(`the start-up checks did not pass: ${items.join(' | ')}`);
  }
  if (blocked) {
    await k.invoke('enable_restart_override');
    await k.launch();
    await waitForId(k, 'override-container', 60000);
    await click(k, 'override-check');
  }
  if (settings) await k.execute('window.__kestrioTestSettings = arguments[0];', settings);
  await click(k, 'continue-btn');
  const input = await waitForId(k, 'identity-input');
  await input.sendKeys(code);
  await settle(k, 'identity-btn');
  await click(k, 'identity-btn');
  await waitForId(k, 'confirm-continue-btn');
  await settle(k, 'confirm-continue-btn');
  await click(k, 'confirm-continue-btn');
  await waitForId(k, SHEET, 30000);
  await waitFor(async () => k.execute('return !!document.getElementById("kes-editor-styles")'), 10000, 'editor styles');
}

// Puts markup into the sheet and the caret (or a selection) at node paths:
// [childIndex, ...] from the sheet, with offsets; the selection is kept as the
// editor keeps it after a key-up.
// Puts the caret at the end of the sheet, as a click after the last word does.
export async function caretAtEnd(k) {
  await k.execute(`const sheet = document.getElementById('editor-container');
    sheet.focus();
    const range = document.createRange();
    range.selectNodeContents(sheet);
    range.collapse(false);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    sheet.dispatchEvent(new KeyboardEvent('keyup'));`);
}

export async function setSheet(k, html, start, end = start) {
  await k.execute(
    `const [html, start, end] = arguments;
     const sheet = document.getElementById('editor-container');
     sheet.innerHTML = html;
     sheet.focus();
     const at = ([path, offset]) => { let n = sheet; for (const i of path) n = n.childNodes[i]; return [n, offset]; };
     const range = document.createRange();
     if (start) { range.setStart(...at(start)); range.setEnd(...at(end)); }
     const selection = getSelection();
     selection.removeAllRanges();
     if (start) selection.addRange(range);
     sheet.dispatchEvent(new KeyboardEvent('keyup'));`,
    html,
    start,
    end,
  );
}

export const sheetHtml = (k) => k.execute('return document.getElementById("editor-container").innerHTML');
export const sheetText = (k) => k.execute('return document.getElementById("editor-container").textContent');

// Real key presses (xdotool through the X server, so through the program's
// keyboard grab and filter), e.g. 'shift+Tab', 'ctrl+shift+q'.
export async function pressKeys(k, ...keys) {
  for (const key of keys) {
    const result = await k.desktop.x('xdotool', ['key', '--clearmodifiers', key]);
    if (result.code !== 0) throw new Error(`xdotool key ${key}: ${result.stderr}`);
  }
  await sleep(250);
}

export async function typeText(k, text) {
  const result = await k.desktop.x('xdotool', ['type', '--delay', '5', text]);
  if (result.code !== 0) throw new Error(`xdotool type: ${result.stderr}`);
  await sleep(200);
}

// A real right click `dx` pixels inside the element's left edge (the window
// covers the screen, so page coordinates are screen coordinates). Like a
// candidate's, it moves a collapsed caret to where it lands.
export async function rightClick(k, css, dx = 20) {
  const [x, y] = await k.execute(
    'const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [Math.round(r.x + Math.min(arguments[1], r.width / 2)), Math.round(r.y + Math.min(8, r.height / 2))];',
    css,
    dx,
  );
  const result = await k.desktop.x('xdotool', ['mousemove', String(x), String(y), 'click', '3']);
  if (result.code !== 0) throw new Error(`xdotool click: ${result.stderr}`);
  await sleep(250);
}

export async function leftClickAt(k, x, y) {
  await k.desktop.x('xdotool', ['mousemove', String(x), String(y), 'click', '1']);
  await sleep(200);
}
