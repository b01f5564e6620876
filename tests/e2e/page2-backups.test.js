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

// The timed backups, with their periods of 1 and 3 minutes shortened (which only
// a test build under automation honours) to 2 and 6 seconds: the Downloads
// saver after one period and then every period, the drive saver after three
// and then every three, each storing the sheet as it is then (an empty one too)
// in both backup folders.
describe('timed backups', () => {
  const EVERY = { downloads: 2000, pendrive: 6000 };
  const LINES = { downloads: 'Zapisano kopię zapasową w Downloads: ', pendrive: 'Zapisano kopię zapasową na pendrive: ' };
  let k;
  before(async () => {
    k = await Kestrio.start({ drive: 'media' });
    await reachEditor(k, 'CZAS5', { settings: { autoBackupPeriodsMs: EVERY } });
  });
  after(async () => { await k?.stop(); });

  const savedNames = (target) => k.readLog('sys').split('\n')
    .filter((line) => line.includes(` | ${LINES[target]}`)).map((line) => line.split(LINES[target])[1]);
  const stored = (name) => [path.join(k.drive, 'backup'), path.join(k.desktop.downloads, 'kestrio_backup')]
    .map((folder) => JSON.parse(fs.readFileSync(path.join(folder, name), 'utf8'))[0].html);

  test('both savers on their periods, each storing the sheet as it is', async () => {
    // when each saver's lines appear, on the test's clock
    const seen = { downloads: [], pendrive: [] };
    const watch = async () => {
      for (const target of Object.keys(seen)) {
        while (seen[target].length < savedNames(target).length) seen[target].push(Date.now());
      }
      return seen.pendrive.length >= 2;
    };
    await setSheet(k, '', null);
    await waitFor(async () => (await watch()) || seen.downloads.length > 0, 10000, 'no Downloads backup');
    assert.equal(seen.pendrive.length, 0, 'the drive saver waits three periods');
    const [first] = savedNames('downloads');
    assert.match(first, /^CZAS5_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.json$/);
    for (const html of stored(first)) assert.equal(html.replace(/<[^>]*>/g, ''), '', 'the empty sheet is stored too');
    await setSheet(k, '<div>po pierwszej kopii</div>', [[0, 0], 0]);

    await waitFor(watch, 20000, `two drive backups (lines so far: ${JSON.stringify(seen)})`);
    // Each line comes when its save is done, which on a busy computer may take
    // a second or more: one gap may stretch and the next shrink, but the savers
    // keep their periods on average, and neither runs at another's period.
    const gaps = (times) => times.slice(1).map((t, i) => t - times[i]);
    const downloads = gaps(seen.downloads);
    const average = (seen.downloads.at(-1) - seen.downloads[0]) / downloads.length;
    assert.ok(Math.abs(average - EVERY.downloads) < EVERY.downloads / 4, `Downloads every ${downloads.join(', ')} ms`);
    assert.ok(downloads.every((gap) => gap > EVERY.downloads / 2), `Downloads every ${downloads.join(', ')} ms`);
    const [drive] = gaps(seen.pendrive);
    assert.ok(Math.abs(drive - EVERY.pendrive) < EVERY.pendrive * 0.4, `drive every ${drive} ms`);
    // the first drive backup comes with the third Downloads one
    const before = seen.downloads.filter((t) => t < seen.pendrive[0] - 500).length;
    assert.equal(before, 2, `Downloads backups before the first drive backup: ${JSON.stringify(seen)}`);
    for (const name of [...savedNames('pendrive'), ...savedNames('downloads').slice(-2)]) {
      assert.deepEqual(stored(name), ['<div>po pierwszej kopii</div>', '<div>po pierwszej kopii</div>'], name);
    }
  });
});
