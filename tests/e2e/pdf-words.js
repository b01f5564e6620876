// Reading an examination PDF back as a reader sees it: the words with their
// boxes (pdftotext), grouped into lines; the pixels of a part of a page
// (pdftoppm); and the width each Roboto face gives a word.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';

import { ROOT } from './lib/kestrio.js';
import { run } from './lib/processes.js';

export const MM = 72 / 25.4;

const entities = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };
const decode = (text) => text.replace(/&(amp|lt|gt|quot|apos);/g, (_, name) => entities[name]);

// The words of every page, with their boxes in points from the page's top left.
export async function pdfWords(file) {
  const { stdout } = await run('pdftotext', ['-bbox', file, '-']);
  return stdout.split('<page ').slice(1).map((page) =>
    [...page.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)]
      .map(([, xMin, yMin, xMax, yMax, text]) => ({ text: decode(text), xMin: +xMin, yMin: +yMin, xMax: +xMax, yMax: +yMax })));
}

// Words in reading order grouped into lines: same bottom, going right.
export function textLines(words) {
  const lines = [];
  for (const word of words) {
    const line = lines.at(-1);
    const last = line?.at(-1);
    if (last && Math.abs(last.yMax - word.yMax) < 1 && word.xMin > last.xMin) line.push(word);
    else lines.push([word]);
  }
  return lines;
}

// An RGB rectangle of a page rendered at `dpi`, given in points: {width, height, at(x, y) -> [r, g, b]}.
export async function pagePixels(file, page, { x, y, width, height }, dpi = 300) {
  const px = (pt) => Math.round((pt / 72) * dpi);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrio-pdf-'));
  try {
    const out = path.join(dir, 'crop');
    await run('pdftoppm', ['-r', String(dpi), '-f', String(page), '-l', String(page), '-singlefile',
      '-x', String(px(x)), '-y', String(px(y)), '-W', String(px(width)), '-H', String(px(height)), file, out]);
    const data = fs.readFileSync(`${out}.ppm`);
    const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(data.subarray(0, 40).toString('latin1'));
    const [w, h, start] = [Number(header[1]), Number(header[2]), header[0].length];
    return {
      width: w,
      height: h,
      at: (cx, cy) => [...data.subarray(start + (cy * w + cx) * 3, start + (cy * w + cx) * 3 + 3)],
    };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// Width in points of `text` set in each face at `size` points, as the PDF font measures it.
const require = createRequire(path.join(ROOT, 'web', 'package.json'));
let measurer;
export function faceWidths(text, size) {
  if (!measurer) {
    const { jsPDF } = require('jspdf');
    measurer = new jsPDF({ unit: 'pt' });
    for (const [face, style] of [['Regular', 'normal'], ['Bold', 'bold'], ['Italic', 'italic']]) {
      const file = `Roboto-${face}.ttf`;
      measurer.addFileToVFS(file, fs.readFileSync(path.join(ROOT, 'web', 'src', 'fonts', file)).toString('base64'));
      measurer.addFont(file, 'Roboto', style);
    }
  }
  return Object.fromEntries(['normal', 'bold', 'italic'].map((style) => {
    measurer.setFont('Roboto', style);
    return [style, measurer.getStringUnitWidth(text) * size];
  }));
}
