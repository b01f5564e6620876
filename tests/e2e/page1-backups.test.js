// The page's side of the backups in the real program: the Ctrl+S backup in
// its file format, and restoring backup files of every shape.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Kestrio } from './lib/kestrio.js';
import { sleep, waitFor } from './lib/processes.js';
import { click, enterCode, waitForChecksScreen, waitForElement } from './page1-page.js';

const CODE = 'KOD7';
const files = {
  'backup/dwie.json': JSON.stringify([{ html: '<p>pierwsza</p>' }, { html: '<p>druga</p>' }]),
  'backup/pusta.json': '[]',
  'backup/zepsuta.json': 'to nie jest JSON',
  'backup/obca.json': JSON.stringify([{
    html: '<p>ok<img src="x.png" onerror="window.__ran=1"><script>window.__ran=2</script><!-- k --></p>',
  }]),
};

describe('backups', () => {
  let k;
  before(async () => {
    k = await Kestrio.start({ files });
    await waitForChecksScreen(k);
    // The checks gate is not what is tested here.
    await k.execute('document.getElementById("continue-btn").disabled = false;');
    await click(k, 'continue-btn');
    await enterCode(k, CODE);
    // Every toast the page shows, in order.
    await k.execute(`window.__toasts = [];
      new MutationObserver((changes) => changes.forEach((c) => c.addedNodes.forEach((n) => {
        if (n.nodeType === 1 && n.style.zIndex === '1500') window.__toasts.push(n.textContent);
      }))).observe(document.body, { childList: true });`);
  });
  after(async () => { await k?.stop(); });

  const sheet = () => k.execute('return document.getElementById("editor-container").innerHTML;');
  const setSheet = (html) => k.execute('document.getElementById("editor-container").innerHTML = arguments[0];', html);
  const toasts = () => k.execute('return window.__toasts;');

  // Chooses a backup in the editor's list and answers the question with yes.
  async function restore(name) {
    await k.execute(`const select = document.getElementById('saved-copies-select');
      if (![...select.options].some((o) => o.value === arguments[0])) select.add(new Option(arguments[0], arguments[0]));
      select.value = arguments[0];
      select.dispatchEvent(new Event('change'));`, name);
    await waitForElement(k, 'yes');
    await click(k, 'yes');
  }

  test('restoring puts the first record back, cleaned of anything that runs', async () => {
    await setSheet('<p>przed</p>');
    await restore('dwie.json');
    await waitFor(async () => (await sheet()) === '<p>pierwsza</p>', 5000, 'the first record was not restored');

    await restore('obca.json');
    await waitFor(async () => (await sheet()).startsWith('<p>ok'), 5000, 'not restored');
    assert.equal(await sheet(), '<p>ok<img src="x.png"></p>');
    await sleep(500);
    assert.equal(await k.execute('return window.__ran;'), null);

    await restore('pusta.json');
    await waitFor(async () => (await sheet()) === '', 5000, 'an empty backup did not empty the editor');
    await waitFor(async () => (await toasts()).length === 3, 5000, 'toasts');
    assert.deepEqual(await toasts(), ['Przywrócono kopię!', 'Przywrócono kopię!', 'Przywrócono kopię!']);
  });

  test('a backup that is not JSON changes nothing; a missing one says so', async () => {
    await setSheet('<p>zostaje</p>');
    const before = (await toasts()).length;
    await restore('zepsuta.json');
    await sleep(1000);
    assert.equal(await sheet(), '<p>zostaje</p>');
    assert.equal((await toasts()).length, before);

    await restore('nie-ma-takiej.json');
    await waitFor(async () => (await toasts()).length === before + 1, 5000, 'no toast');
    assert.equal((await toasts())[before], 'Błąd wczytywania kopii!');
    assert.equal(await sheet(), '<p>zostaje</p>');
  });

  test('Ctrl+S stores the cleaned sheet in both backup folders in the fixed format', async () => {
    await setSheet('<span><span style="color: red">A</span></span><!-- uwaga --> Zażółć "q"\\');
    const before = (await toasts()).length;
    const names = (dir) => (fs.existsSync(dir) ? fs.readdirSync(dir).filter((n) => n.startsWith(CODE + '_')) : []);
    const driveDir = path.join(k.drive, 'backup');
    const downloadsDir = path.join(k.desktop.downloads, 'kestrio_backup');
    const earlier = new Set(names(driveDir));
    await k.execute('document.getElementById("editor-container").focus();');
    await k.desktop.x('xdotool', ['key', '--clearmodifiers', 'ctrl+s']);
    await waitFor(async () => (await toasts()).includes('Zapisano kopię (Ctrl+S)'), 10000, "no Ctrl+S toast");
    assert.equal((await toasts()).length, before + 1, 'one toast for the two savers');

    // (a timer's backup of the same sheet may fall into the same test)
    const added = names(driveDir).filter((n) => !earlier.has(n));
    assert.ok(added.length >= 1, 'no new backup');
    const [name] = added;
    assert.match(name, new RegExp(`^${CODE}_\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}\\.json$`));
    const expected = '[\n  {\n    "html": "<span>A</span> Zażółć \\"q\\"\\\\"\n  }\n]';
    for (const n of added) {
      assert.equal(fs.readFileSync(path.join(driveDir, n), 'utf8'), expected);
      assert.equal(fs.readFileSync(path.join(downloadsDir, n), 'utf8'), expected);
    }
    const system = k.readLog('system');
    assert.ok(system.includes(' | Zapisano kopię zapasową na pendrive: ' + name + '\n'), system);
    assert.ok(system.includes(' | Zapisano kopię zapasową w Downloads: ' + name + '\n'));
    assert.equal(await sheet(), '<span><span style="color: red">A</span></span><!-- uwaga --> Zażółć "q"\\', 'the sheet itself is untouched');
  });
});
