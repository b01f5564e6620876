// Benchmark: the examination PDF of a 10-page examination (about 36,000
// characters of formatted text) built and saved in the real program, from the
// click on "Przejdź do podglądu" to the preview, phase by phase.
//
//   node page2-pdf-benchmark.js [runs]      (after scripts/setup.sh; default 3 runs)
//
// The phases come from the page's own timing marks ("kestrio:pdf:*"); the
// bytes' journey is split from the host's save by sending the same bytes to a
// command that does not exist (the bridge carries and parses them, nothing is
// written).
import fs from 'node:fs';
import path from 'node:path';

import { Kestrio } from './lib/kestrio.js';
import { run, sleep, waitFor } from './lib/processes.js';
import { click, reachEditor, setSheet, waitForId } from './page2-helpers.js';

const runs = Number(process.argv[2] || 3);
const CODE = 'BENCH1';

export function examinationHtml() {
  const sentence = 'Zgodnie z art. 415 Kodeksu cywilnego, kto z winy swej wyrządził drugiemu szkodę, obowiązany jest do jej naprawienia; sąd ocenia przesłanki odpowiedzialności. ';
  const parts = [];
  let length = 0;
  for (let i = 1; length < 36000; i += 1) {
    let block;
    if (i % 7 === 1) block = `<h2>Część ${i}. Zagadnienie prawne</h2>`;
    else if (i % 7 === 4) block = `<ul><li>${sentence}</li><li><b>${sentence}</b></li></ul>`;
    else if (i % 7 === 5) block = `<ol><li><i>${sentence}</i></li><li>${sentence}</li></ol>`;
    else block = `<div>${sentence}<b>Teza: odpowiedzialność deliktowa.</b> ${sentence}<i>Uzasadnienie.</i> ${sentence}</div>`;
    parts.push(block);
    length += block.replace(/<[^>]+>/g, '').length;
  }
  return parts.join('');
}

const ms = (value) => `${Math.round(value)} ms`.padStart(8);

async function oneRun(k, index) {
  await k.execute('performance.clearMeasures();');
  await click(k, 'save-pdf-btn');
  const confirm = await waitForId(k, 'confirm-yes');
  // the click and the moment the preview frame is in the page, both timed in the page
  await k.execute(`window.__bench = {};
    document.getElementById('confirm-yes').addEventListener('click', () => { __bench.click = performance.now(); }, { capture: true });
    new MutationObserver((changes, observer) => {
      const frame = document.getElementById('pdf-preview-iframe');
      if (!frame) return;
      __bench.preview = performance.now();
      frame.addEventListener('load', () => { __bench.loaded = performance.now(); });
      observer.disconnect();
    }).observe(document.body, { childList: true, subtree: true });`);
  await confirm.click();
  await waitForId(k, 'pdf-preview-iframe', 60000);
  await waitFor(async () => k.execute('return window.__bench.loaded !== undefined'), 10000, 'the preview frame loaded').catch(() => {});
  const result = await k.execute(`return {
    bench: window.__bench,
    phases: Object.fromEntries(performance.getEntriesByType('measure').map((e) => [e.name.replace('kestrio:pdf:', ''), e.duration])),
  };`);
  const file = path.join(k.drive, 'praca', `moj-egzamin-${CODE}.pdf`);
  const bytes = [...fs.readFileSync(file)];
  const transport = await k.executeAsync(`const [fileData, done] = [arguments[0], arguments[arguments.length - 1]];
    const started = performance.now();
    window.__kestrio.call('cmd', 'bench_no_such_command', { fileName: 'x.pdf', fileData })
      .catch(() => {}).then(() => done(performance.now() - started));`, bytes);
  const { phases, bench } = result;
  const total = bench.preview - bench.click;
  const pages = /Pages:\s+(\d+)/.exec((await run('pdfinfo', [file])).stdout)?.[1];
  console.log(`run ${index}: ${bytes.length} bytes, ${pages} pages`);
  const rows = [
    ['log (fonts registered meanwhile)', phases.log],
    ['fonts (read ahead; rest of registering)', phases.fonts],
    ['copy laid out (words, page ends)', phases.layout],
    ['rendering (jsPDF html + html2canvas)', phases.render],
    ['closing section', phases.closing],
    ['output (arraybuffer)', phases.output],
    ['byte list', phases.bytes],
    ['save call (bytes to the host + save)', phases.save],
    ['  of which carrying the bytes', transport],
    ['  of which the host\'s save', phases.save - transport],
    ['click to preview shown', total],
    ['click to preview loaded', bench.loaded === undefined ? NaN : bench.loaded - bench.click],
  ];
  for (const [name, value] of rows) console.log(`  ${name.padEnd(40)} ${ms(value)}`);
  console.log(`  (last backup before the question: ${Math.round(phases.backup)} ms)`);
  await click(k, 'pdf-back-btn');
  await sleep(500);
  return total;
}

const k = await Kestrio.start({ drive: 'media' });
try {
  await reachEditor(k, CODE);
  await setSheet(k, examinationHtml(), [[0, 0], 0]);
  console.log(`text: ${await k.execute('return document.getElementById("editor-container").textContent.length')} characters`);
  const totals = [];
  for (let i = 1; i <= runs; i += 1) totals.push(await oneRun(k, i));
  totals.sort((a, b) => a - b);
  console.log(`click to preview shown: median ${Math.round(totals[Math.floor(totals.length / 2)])} ms, best ${Math.round(totals[0])} ms (limit 3500 ms)`);
} finally {
  await k.stop();
}
