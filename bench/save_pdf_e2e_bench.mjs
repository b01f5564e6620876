// The examination PDF's whole path in the real program: a 10 MB byte array
// made in the page, sent to save_pdf_to_app_folder, written into Downloads and
// the work folder. Prints the time from the page's byte list to the host's
// answer (both files are written by then) for each run.
//
//   scripts/setup.sh --tree build-test && (cd tests/e2e && npm ci)
//   node bench/save_pdf_e2e_bench.mjs [runs] [megabytes]
import fs from 'node:fs';
import path from 'node:path';

import { Kestrio } from '../tests/e2e/lib/kestrio.js';
import { pdfBytes, savePdfFromPage } from '../tests/e2e/storage-pdf.js';

const runs = Number(process.argv[2] ?? 5);
const size = Math.round(Number(process.argv[3] ?? 10) * 1024 * 1024);

const k = await Kestrio.start();
try {
  const times = [];
  for (let i = 0; i < runs; i++) {
    const name = `bench-${i}.pdf`;
    const answer = await savePdfFromPage(k, name, size, 1000 + i);
    if (!answer.ok) throw new Error(`save failed: ${answer.error}`);
    const expected = pdfBytes(size, 1000 + i);
    for (const file of [path.join(k.desktop.downloads, name), path.join(k.drive, 'praca', name)]) {
      if (!fs.readFileSync(file).equals(expected)) throw new Error(`${file} differs from the bytes sent`);
    }
    times.push(answer.ms);
    console.log(`run ${i + 1}: ${answer.ms.toFixed(1)} ms (of which the page's Array.from: ${answer.listMs.toFixed(1)} ms)`);
  }
  const sorted = [...times].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  console.log(`save_pdf_to_app_folder, ${(size / 1048576).toFixed(1)} MiB, page to both files: ` +
    `min ${sorted[0].toFixed(1)} ms, median ${median.toFixed(1)} ms, max ${sorted.at(-1).toFixed(1)} ms (${runs} runs)`);
} finally {
  await k.stop();
}
