// Building the examination PDF: the editor's content rendered by jsPDF's HTML
// method, a header and page number on every content page, and a closing
// section with the examination time and the day's user log.
import { jsPDF } from 'jspdf';

import { dropBlankPages } from './blank-pages.js';
import { decorationBars, drawDecorationBars } from './copy-decorations.js';
import {
  LAYOUT_SCALE,
  copyPx,
  cutWrappedRuns,
  hiddenHolder,
  keepLinesOnPages,
  loadCopyFaces,
  printableCopy,
  splitIntoWords,
} from './printable-copy.js';

export const EXAM_TIME_FALLBACK = '(nie udało się pobrać informacji o czasach)';
export const PDF_MARGIN = [15, 12, 12, 12]; // top, right, bottom, left (mm)
// Height of the rendered content on a page: A4 less the top and bottom margins (mm).
export const PAGE_CONTENT_HEIGHT = 297 - PDF_MARGIN[0] - PDF_MARGIN[2];

export function examCode(storage = globalThis.localStorage) {
  try {
    return storage?.getItem('examUserId') || 'egzamin';
  } catch {
    return 'egzamin';
  }
}

export function examFileName(code) {
  return `moj-egzamin-${code}.pdf`;
}

export function pageStamp(date = new Date()) {
  return date.toLocaleString();
}

export function createExamDocument() {
  // Compressed content streams: the renderer writes a text object for every
  // word, and the bytes travel to the host as a JSON list of numbers.
  return new jsPDF({ unit: 'mm', format: 'a4', orientation: 'portrait', compress: true });
}

// The HTML renderer saves the graphics state on the pages that exist when it
// starts and restores it on every page it ends with, so each page it adds
// carries one restore without a save. PDF readers may then drop whatever is
// drawn after it (the header and the page number). Each page is balanced:
// missing saves go first, open ones are closed at the end.
export function balanceGraphicsStates(doc) {
  const pages = doc.internal.pages;
  for (let page = 1; page < pages.length; page += 1) {
    const lines = pages[page];
    if (!Array.isArray(lines)) continue;
    let depth = 0;
    let lowest = 0;
    for (const line of lines) {
      if (line === 'q') depth += 1;
      else if (line === 'Q') {
        depth -= 1;
        lowest = Math.min(lowest, depth);
      }
    }
    if (lowest < 0) lines.unshift(...Array(-lowest).fill('q'));
    for (let open = depth - lowest; open > 0; open -= 1) lines.push('Q');
  }
}

// Header (code and stamp) and "Strona n" on every page that exists so far, in
// the registered Roboto: the renderer leaves its own last font selected, and
// the PDF's standard fonts cannot write Polish letters.
export function writePageHeaders(doc, code, stamp) {
  const [top, right, bottom, left] = PDF_MARGIN;
  const pages = doc.getNumberOfPages();
  for (let page = 1; page <= pages; page += 1) {
    doc.setPage(page);
    doc.setFont('Roboto', 'normal');
    doc.setFontSize(10);
    doc.text(`${code} | ${stamp}`, left + 2, top - 3);
    doc.text(`Strona ${page}`, 210 - right - 20, 297 - bottom + 4);
  }
}

// The rendered pages made ready: balanced, the decoration bars (pixels of the
// copy) drawn, the pages that show nothing taken out (empty lines after the
// last words, or a page's worth of them in the middle, leave such pages), and
// the rest given headers and numbers without a gap.
export function finishContentPages(doc, bars, code, stamp) {
  balanceGraphicsStates(doc);
  drawDecorationBars(doc, bars, { scale: LAYOUT_SCALE, margin: PDF_MARGIN, pageHeight: copyPx(PAGE_CONTENT_HEIGHT) });
  dropBlankPages(doc);
  writePageHeaders(doc, code, stamp);
}

// The closing section on new pages: the examination-time report and the log,
// each log line wrapped to the text width, continuing on further pages.
export function writeClosingSection(doc, report, logText) {
  const left = 12;
  const width = doc.internal.pageSize.getWidth() - 2 * left - 10;
  const lastLine = doc.internal.pageSize.getHeight() - 12 - 5;
  doc.addPage();
  doc.setFont('Roboto', 'normal');
  doc.setFontSize(11);
  doc.text('Logi systemu:', left, 20);
  doc.setFontSize(8);
  let y = 27;
  for (const line of doc.splitTextToSize(String(report), width)) {
    doc.text(line, left, y);
    y += 5;
  }
  y += 3;
  doc.setFontSize(6);
  for (const logLine of String(logText).split(/\r?\n/)) {
    for (const part of doc.splitTextToSize(logLine, width)) {
      if (y > lastLine) {
        doc.addPage();
        y = 20;
      }
      doc.text(part, left, y, { maxWidth: width });
      y += 5;
    }
  }
}

function blobToBase64(blob) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result);
      resolve(url.slice(url.indexOf(',') + 1));
    };
    reader.onerror = () => reject(reader.error || new Error('font read failed'));
    reader.readAsDataURL(blob);
  });
}

// The fonts' Base64 data by address, read once for every build; a failed read
// is forgotten, so the next build reads again (and fails if it fails again).
// The faces that the copy is laid out with are loaded at the same time.
const fontData = new Map();

export function readFontFiles(faces) {
  loadCopyFaces(faces).catch(() => {});
  return Promise.all(faces.map((face) => {
    let data = fontData.get(face.url);
    if (!data) {
      data = fetch(face.url).then(async (response) => {
        if (!response.ok) throw new Error(`font ${face.file}: HTTP ${response.status}`);
        return blobToBase64(await response.blob());
      });
      data.catch(() => fontData.delete(face.url));
      fontData.set(face.url, data);
    }
    return data;
  }));
}

// The document's own Roboto face, which the copy is laid out with.
export const PDF_TEXT_FONT = '400 4px Roboto';

export async function addRobotoFonts(doc, faces) {
  const data = await readFontFiles(faces);
  faces.forEach((face, i) => {
    doc.addFileToVFS(face.file, data[i]);
    doc.addFont(face.file, 'Roboto', face.style);
  });
  doc.setFont('Roboto', 'normal');
}

// Times each phase with the User Timing interface ("kestrio:pdf:<phase>").
function phaseTimer() {
  let last = performance.now();
  return (phase) => {
    const now = performance.now();
    try {
      performance.measure(`kestrio:pdf:${phase}`, { start: last, end: now });
    } catch {
      // timing is a diagnostic only
    }
    last = now;
  };
}

// deps: invoke(command) -> Promise, faces (font list), container (the sheet,
// or a copy of it taken earlier), sheet (the sheet on the screen, whose text
// size and image sizes the copy is measured by), code (identity code). Throws
// when any step but the time report fails.
export async function buildExamPdfWith(stamp, { invoke, faces, container, sheet = container, code }) {
  const phase = phaseTimer();
  // the log is asked for first; the fonts are read while the host answers
  const log = invoke('get_program_log');
  log.catch(() => {});
  const doc = createExamDocument();
  const fonts = addRobotoFonts(doc, faces);
  fonts.catch(() => {});
  const logText = await log;
  phase('log');
  await fonts;
  phase('fonts');
  const copy = printableCopy(container, parseFloat(getComputedStyle(sheet).fontSize) || undefined, sheet);
  const holder = hiddenHolder(copy);
  try {
    try {
      await document.fonts.load(PDF_TEXT_FONT);
      await loadCopyFaces(faces);
      await document.fonts.ready;
    } catch {
      // rendering goes on with whatever fonts are there
    }
    // runs of more than half a line are looked at for wrapping
    const { words, longRuns, decorated } = splitIntoWords(copy, undefined, copyPx(190) / 2);
    const width = holder.offsetWidth || copyPx(200);
    keepLinesOnPages(holder, cutWrappedRuns(words, longRuns), copyPx(PAGE_CONTENT_HEIGHT), copyPx(0.5));
    const bars = decorationBars(decorated, holder);
    phase('layout');
    // The renderer copies the whole document before it draws; all it needs of
    // it are the style sheets and its own wrapper of the copy, which it adds
    // to the body after this. Left out: what the body holds now (the screens,
    // the sheet itself, the holder, the preview's frame, whose copy would
    // never finish loading).
    const onPage = new Set(document.body.children);
    const leftOut = (element) => onPage.has(element) && element.tagName !== 'STYLE' && element.tagName !== 'LINK';
    await doc.html(copy, {
      margin: PDF_MARGIN,
      autoPaging: true,
      html2canvas: {
        scale: LAYOUT_SCALE,
        backgroundColor: '#fff',
        useCORS: true,
        windowWidth: width,
        letterRendering: true,
        ignoreElements: leftOut,
      },
    });
    phase('render');
    finishContentPages(doc, bars, code, stamp);
  } finally {
    holder.remove();
  }
  let report;
  try {
    report = await invoke('get_exam_start_time');
  } catch {
    report = EXAM_TIME_FALLBACK;
  }
  writeClosingSection(doc, report ?? '', logText ?? '');
  phase('closing');
  const bytes = doc.output('arraybuffer');
  phase('output');
  return bytes;
}
