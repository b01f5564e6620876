// The editor's backup controls in the real program: the manual copy stored in
// both backup folders in the page's format, the list, the restore after "TAK",
// and a backup file from the drive whose active content never runs.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Kestrio } from './lib/kestrio.js';
import { waitFor } from './lib/processes.js';
import { click, reachEditor, setSheet, sheetHtml, visible, waitForId } from './page2-helpers.js';

const CODE = 'KOD77';
const NAME = new RegExp(`^${CODE}_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.json$`);
const listNames = (k) => k.execute('return [...document.getElementById("saved-copies-select").options].map((o) => o.value)');

// The choice in the list, as the select's own pop-up would make it.
async function chooseBackup(k, name) {
  await k.execute(`const select = document.getElementById('saved-copies-select');
    select.value = arguments[0];
    select.dispatchEvent(new Event('change', { bubbles: true }));`, name);
  await waitForId(k, 'yes');
}

describe('backup controls', () => {
  let k;
  before(async () => {
    k = await Kestrio.start({ drive: 'media' });
    await reachEditor(k, CODE);
  });
  after(async () => { await k?.stop(); });

  test('a manual copy is stored in both folders in the page format and listed', async () => {
    await setSheet(k, '<h2>Teza</h2><div>Zażółć <b>gęślą</b> "jaźń" \\ <span><span style="color: red">A</span></span></div>', [[0, 0], 1]);
    await click(k, 'save-copy-btn');
    await waitFor(
      async () => (await k.execute('return document.querySelector(".kes-copy-notice")?.textContent || ""')).startsWith('Zapisano kopię: '),
      10000,
      'the manual-copy notice',
    );
    const name = (await k.execute('return document.querySelector(".kes-copy-notice").textContent')).slice('Zapisano kopię: '.length);
    assert.match(name, NAME);
    await waitFor(async () => (await listNames(k)).includes(name), 5000, 'the list holds the new copy');
    assert.equal((await listNames(k))[0], '');

    const expected = `[\n  {\n    "html": ${JSON.stringify('<h2>Teza</h2><div>Zażółć <b>gęślą</b> "jaźń" \\ <span>A</span></div>')}\n  }\n]`;
    for (const folder of [path.join(k.drive, 'backup'), path.join(k.desktop.downloads, 'kestrio_backup')]) {
      assert.equal(fs.readFileSync(path.join(folder, name), 'utf8'), expected, folder);
    }
  });

  test('"NIE" keeps the sheet; "TAK" restores the copy and logs it; the list shows its first option again', async () => {
    const [name] = (await listNames(k)).filter((v) => NAME.test(v));
    await setSheet(k, '<div>nowa treść</div>', [[0, 0], 1]);

    await chooseBackup(k, name);
    assert.match(await k.execute('return document.getElementById("yes").parentNode.previousSibling.textContent'),
      /^Czy na pewno chcesz wczytać backup: .*\?\n\nObecna zawartość zostanie zastąpiona!$/);
    await click(k, 'no');
    assert.equal(await sheetHtml(k), '<div>nowa treść</div>');
    assert.equal(await k.execute('return document.getElementById("saved-copies-select").value'), '');

    await chooseBackup(k, name);
    await click(k, 'yes');
    await waitFor(async () => (await sheetHtml(k)).startsWith('<h2>Teza</h2>'), 10000, 'restored');
    assert.equal(await k.execute('return document.getElementById("saved-copies-select").value'), '');
    assert.equal(await visible(k, 'yes'), false);
    await waitFor(() => k.readLog('user').includes(`Zaladowano kopie: ${name}`), 5000, 'user log line');
  });

  test('a backup from the drive carrying script keeps its formatting and runs nothing', async () => {
    const name = 'obca_kopia.json';
    const html = '<p><b>pogrubione</b> <i>kursywa</i><img src="x.png" onerror="window.__ran=1"><script>window.__ran=2</script>' +
      '<span data-comment="uwaga" title="uwaga">z komentarzem</span></p>';
    k.writeFile(`backup/${name}`, JSON.stringify([{ html }, { html: '<p>druga</p>' }], null, 2));
    await click(k, 'save-copy-btn'); // refills the list from the folder
    await waitFor(async () => (await listNames(k)).includes(name), 10000, 'listed');
    await chooseBackup(k, name);
    await click(k, 'yes');
    await waitFor(async () => (await sheetHtml(k)).includes('pogrubione'), 10000, 'restored');
    const restored = await sheetHtml(k);
    assert.equal(restored,
      '<p><b>pogrubione</b> <i>kursywa</i><img src="x.png"><span data-comment="uwaga" title="uwaga">z komentarzem</span></p>');
    assert.equal(await k.execute('return window.__ran === undefined'), true);
  });
});
