// Building the examination PDF: the editor's content rendered by jsPDF's HTML
// method, a header and page number on every content page, and a closing
// section with the examination time and the day's user log.
import { jsPDF } from 'jspdf';

export const EXAM_TIME_FALLBACK = '(nie udało się pobrać informacji o czasach)';
export const PDF_MARGIN = [15, 12, 12, 12]; // top, right, bottom, left (mm)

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
  // Compressed content streams: the letter-by-letter rendering makes large
  // streams, and the bytes travel to the host as a JSON list of numbers.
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

// Header (code and stamp) and "Strona n" on every page that exists so far.
export function writePageHeaders(doc, code, stamp) {
  const [top, right, bottom, left] = PDF_MARGIN;
  const pages = doc.getNumberOfPages();
  for (let page = 1; page <= pages; page += 1) {
    doc.setPage(page);
    doc.setFontSize(10);
    doc.text(`${code} | ${stamp}`, left + 2, top - 3);
    doc.text(`Strona ${page}`, 210 - right - 20, 297 - bottom + 4);
  }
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

export async function addRobotoFonts(doc, faces) {
  for (const face of faces) {
    const response = await fetch(face.url);
    if (!response.ok) throw new Error(`font ${face.file}: HTTP ${response.status}`);
    const data = await blobToBase64(await response.blob());
    doc.addFileToVFS(face.file, data);
    doc.addFont(face.file, 'Roboto', face.style);
  }
  doc.setFont('Roboto', 'normal');
}

// The copy of the sheet that is laid out for the PDF: 190 px wide at 4 px
// text, so that with millimetres and scale 1 one CSS pixel is one millimetre.
export function printableCopy(container) {
  const copy = container.cloneNode(true);
  Object.assign(copy.style, {
    border: 'none',
    boxShadow: 'none',
    margin: '0',
    padding: '0',
    background: '#fff',
    backgroundImage: 'none',
    width: '190px',
    zoom: '1',
    fontFamily: 'Roboto, sans-serif',
    fontSize: '4px',
    lineHeight: '1.5',
    whiteSpace: 'normal',
    wordBreak: 'normal',
    overflowWrap: 'normal',
    letterSpacing: 'normal',
    wordSpacing: 'normal',
  });
  for (const list of copy.querySelectorAll('ol, ul')) {
    list.style.marginLeft = '6px';
    list.style.paddingLeft = '6px';
  }
  for (const item of copy.querySelectorAll('li')) item.style.marginLeft = '0';
  for (const strong of copy.querySelectorAll('b, strong')) strong.style.fontWeight = 'bold';
  for (const em of copy.querySelectorAll('i, em')) em.style.fontStyle = 'italic';
  return copy;
}

function hiddenHolder(copy) {
  const holder = document.createElement('div');
  Object.assign(holder.style, {
    visibility: 'hidden',
    position: 'absolute',
    width: '200px',
    background: '#fff',
    padding: '0',
    margin: '0',
  });
  holder.appendChild(copy);
  document.body.appendChild(holder);
  return holder;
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

// deps: invoke(command) -> Promise, faces (font list), container (the sheet),
// code (identity code). Throws when any step but the time report fails.
export async function buildExamPdfWith(stamp, { invoke, faces, container, code }) {
  const phase = phaseTimer();
  const logText = await invoke('get_program_log');
  phase('log');
  const doc = createExamDocument();
  await addRobotoFonts(doc, faces);
  phase('fonts');
  const copy = printableCopy(container);
  const holder = hiddenHolder(copy);
  try {
    try {
      await document.fonts.load('400 4px Roboto');
      await document.fonts.ready;
    } catch {
      // rendering goes on with whatever fonts are there
    }
    const width = holder.offsetWidth || 200;
    await doc.html(copy, {
      margin: PDF_MARGIN,
      // 'text' pages break between lines of text, never through one.
      autoPaging: 'text',
      html2canvas: {
        scale: 1,
        backgroundColor: '#fff',
        useCORS: true,
        windowWidth: width,
        letterRendering: true,
        // The renderer copies and lays out the whole document. Left out: the
        // sheet itself and the hidden holder (the renderer works on its own
        // copy of the holder's content), and frames: the preview's frame, open
        // during the final build, holds a PDF whose copy never finishes loading.
        ignoreElements: (element) => element === container || element === holder || element.tagName === 'IFRAME',
      },
    });
    phase('render');
    balanceGraphicsStates(doc);
    writePageHeaders(doc, code, stamp);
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
