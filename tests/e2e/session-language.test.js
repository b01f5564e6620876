// The session's language reaches the page in every start: a desktop user's
// (the window process that the root supervisor starts as the user) and root's
// for root. Under LANG=pl_PL.UTF-8 the page, and the web engine's processes,
// run in Polish: the toolbar clock in 24-hour time and the PDF's page stamp in
// the Polish form. A language variable that names no locale (a slash, a line
// break) is passed on to nothing, and the program starts all the same.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { processTree } from './lib/hostile.js';
import { Kestrio } from './lib/kestrio.js';
import { KestrioAsUser } from './lib/kestrio-as-user.js';
import { waitFor } from './lib/processes.js';
import { waitForChecksScreen } from './page1-page.js';
import { click, leftClickAt, reachEditor, setSheet, typeText, waitForId } from './page2-helpers.js';
import { MM, pdfWords } from './pdf-words.js';

const POLISH = 'pl_PL.UTF-8';
const CODE = 'AB123';
const MALFORMED = [
  ['with a slash', 'pl_PL.UTF-8/../../tmp'],
  ['with a line break', 'pl_PL.UTF-8\n[SECURITY] wpis'],
];

// The language variables of a start: LANG alone (none when null), whatever the test runs with.
const onlyLang = (lang) => Object.fromEntries(
  [...Object.keys(process.env).filter((name) => /^LC_/.test(name)), 'LC_ALL', 'LANGUAGE']
    .map((name) => [name, null]).concat([['LANG', lang]]));

const comm = (pid) => { try { return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim(); } catch { return ''; } };
const environOf = (pid) => Object.fromEntries(fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0')
  .filter(Boolean).map((entry) => [entry.slice(0, entry.indexOf('=')), entry.slice(entry.indexOf('=') + 1)]));

// The environments of the web engine's page processes below `root` (they are
// exec'd by the window process, so they show what it passes on).
async function webProcessEnvironments(root) {
  const pids = await waitFor(() => {
    const found = processTree(root).filter((pid) => comm(pid).startsWith('WebKitWebProces'));
    return found.length ? found : null;
  }, 20000, 'no web process');
  return pids.map(environOf);
}

const LANGUAGE_VARIABLES = /^(LANG|LANGUAGE|LC_[A-Z]+)$/;
const languageOf = (env) => Object.fromEntries(Object.entries(env).filter(([name]) => LANGUAGE_VARIABLES.test(name)));

const pageLocale = (k) => k.execute('return [navigator.language, Intl.DateTimeFormat().resolvedOptions().locale];');

// The page header's words on a page (above the content's top margin).
const headerOf = (page) => page.filter((w) => (w.yMin + w.yMax) / 2 < 13 * MM).map((w) => w.text).join(' ');
// "16.12.2026, 20:01:44" as a local time, in ms.
const polishStamp = /^(\d{2})\.(\d{2})\.(\d{4}), (\d{2}):(\d{2}):(\d{2})$/;
const stampTime = ([, d, mo, y, h, mi, s]) => new Date(+y, mo - 1, +d, +h, +mi, +s).getTime();

// In the editor of a program whose page runs in Polish: the clock in 24-hour
// time, the calculator's fields with a decimal comma (reported, not asserted:
// the engine's), and the PDF's page stamp in the Polish form.
async function checkPolishEditor(t, k, screenshotName) {
  await reachEditor(k, CODE);
  const clock = await k.execute('return document.getElementById("toolbar-clock").textContent');
  const hours = await k.execute('return new Date().getHours();');
  assert.match(clock, /^([01]\d|2[0-3]):[0-5]\d$/, `the toolbar clock "${clock}" in 24-hour time`);
  assert.ok([hours, (hours + 23) % 24].includes(Number(clock.slice(0, 2))), `"${clock}" shows the hour ${hours}`);

  // The calculator's first field, clicked and typed into through the X server.
  await click(k, 'calculator-btn');
  await waitForId(k, 'calc-a');
  const [x, y] = await k.execute(
    'const r = document.getElementById("calc-a").getBoundingClientRect(); return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];');
  await leftClickAt(k, x, y);
  await typeText(k, '1250,5');
  const field = await k.execute(`const a = document.getElementById('calc-a');
    return { value: a.value, badInput: a.validity.badInput, focused: document.activeElement === a };`);
  await click(k, 'calc-calc');
  const result = await k.execute('return document.getElementById("calc-result").textContent;');
  const shot = await k.screenshot(path.join(k.desktop.dir, `${screenshotName}-calculator.png`));
  if (process.env.KESTRIO_E2E_SCREENSHOTS) fs.copyFileSync(shot, path.join(process.env.KESTRIO_E2E_SCREENSHOTS, path.basename(shot)));
  t.diagnostic(`calculator, "1250,5" typed into calc-a: ${JSON.stringify(field)}, "Oblicz" gives "${result}"`);
  await click(k, 'calc-close');

  await setSheet(k, '<div>Zażółć gęślą jaźń.</div>', [[0, 0], 0]);
  const from = Date.now();
  await click(k, 'save-pdf-btn');
  await click(k, 'confirm-yes');
  await waitForId(k, 'pdf-preview-iframe', 60000);
  const to = Date.now();
  const file = path.join(k.drive, 'praca', `moj-egzamin-${CODE}.pdf`);
  assert.ok(fs.existsSync(file), `${file} is there`);
  const header = headerOf((await pdfWords(file))[0]);
  assert.ok(header.startsWith(`${CODE} | `), `the header "${header}"`);
  const stamp = header.slice(CODE.length + 3);
  const parts = polishStamp.exec(stamp);
  assert.ok(parts, `the stamp "${stamp}" in the Polish form`);
  const at = stampTime(parts);
  assert.ok(at >= Math.floor(from / 1000) * 1000 && at <= to, `"${stamp}" is a time of the build`);
}

describe('the session\'s language, started by a desktop user', () => {
  let k;
  before(async () => { k = await KestrioAsUser.start(); });
  after(async () => { await k?.stop(); });

  for (const [name, lang] of MALFORMED) {
    test(`a LANG ${name} is passed on to nothing, and the window process starts`, async () => {
      const start = await k.launch({ env: { LANG: lang } });
      assert.equal(start.exitCode, 0, `the first copy ended after the relaunch:\n${k.output()}`);
      assert.ok(start.elevatedPid > 0, 'the window process showed its window');
      await waitForChecksScreen(k);
      for (const env of await webProcessEnvironments(start.elevatedPid)) assert.deepEqual(languageOf(env), {});
      assert.deepEqual(await pageLocale(k), ['en-US', 'en-US']);
    });
  }

  test('under LANG=pl_PL.UTF-8 the page and the web processes of the window process run in Polish', async (t) => {
    const env = { LANG: POLISH };
    const start = await k.launch({ env });
    assert.equal(start.exitCode, 0, k.output());
    assert.ok(start.elevatedPid > 0, 'the window process showed its window');
    for (const webEnv of await webProcessEnvironments(start.elevatedPid)) assert.deepEqual(languageOf(webEnv), env);
    assert.deepEqual(await pageLocale(k), ['pl-PL', 'pl-PL']);
    // The administrator's override on the way to the editor starts the program again, as the same session.
    const launch = k.launch.bind(k);
    k.launch = (options = {}) => launch({ env, ...options });
    try {
      await checkPolishEditor(t, k, 'desktop-user');
    } finally {
      k.launch = launch;
    }
  });
});

describe('the session\'s language, started by root for root', () => {
  let polish;
  after(async () => { await polish?.stop(); });

  for (const [name, lang] of MALFORMED) {
    test(`a LANG ${name} is passed on to nothing, and the program starts`, async () => {
      const k = await Kestrio.start({ env: onlyLang(lang) });
      try {
        await waitForChecksScreen(k);
        for (const env of await webProcessEnvironments(k.pid)) assert.deepEqual(languageOf(env), {});
        assert.deepEqual(await pageLocale(k), ['en-US', 'en-US']);
      } finally {
        await k.stop();
      }
    });
  }

  test('under LANG=pl_PL.UTF-8 the page and its web processes run in Polish', async (t) => {
    const k = await Kestrio.start({ examReady: true, env: onlyLang(POLISH) });
    polish = k;
    for (const env of await webProcessEnvironments(k.pid)) assert.deepEqual(languageOf(env), { LANG: POLISH });
    assert.deepEqual(await pageLocale(k), ['pl-PL', 'pl-PL']);
    await checkPolishEditor(t, k, 'root');
  });
});
