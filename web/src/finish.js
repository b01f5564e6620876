// Finishing the examination: a last backup, the confirmation, the PDF built
// and stored, the preview, the approval with the final save, and the end of
// the program.
import { invoke } from './framework.js';
import { openLayer } from './layers.js';
import { fileNameCode, logEvent, logUserEvent, saveFile } from './services.js';
import { enableActiveWindowMonitoring, disableActiveWindowMonitoring } from './monitor.js';
import { showEditorToast } from './editor/toast.js';
import { switchExamMode } from './editor/exam-mode.js';
import { addBackupOption } from './editor/backup-controls.js';
import { ROBOTO_FACES } from './editor/fonts.js';
import { PDF_TEXT_FONT, buildExamPdfWith, examCode, examFileName, pageStamp, readFontFiles } from './finish-pdf.js';

const errorText = (error) => (error && typeof error.message === 'string' ? error.message : String(error));

// `work`: the sheet's content to set; by default the sheet as it stands.
export function buildExamPdf(stamp, work = null) {
  const sheet = document.getElementById('editor-container');
  return buildExamPdfWith(stamp, {
    invoke,
    faces: ROBOTO_FACES,
    container: work ?? sheet,
    sheet,
    code: examCode(),
  });
}

// The PDF's bytes as the host reads them: a JSON array of numbers 0-255.
export function pdfByteList(buffer) {
  return Array.from(new Uint8Array(buffer));
}

async function buildPdfBytes(fileName, work) {
  const bytes = await buildExamPdf(pageStamp(), work);
  const started = performance.now();
  const fileData = pdfByteList(bytes);
  try {
    performance.measure('kestrio:pdf:bytes', { start: started, end: performance.now() });
  } catch {
    // diagnostic only
  }
  return { fileData, fileName };
}

async function savePdf({ fileName, fileData }) {
  const started = performance.now();
  await invoke('save_pdf_to_app_folder', { fileName, fileData });
  try {
    performance.measure('kestrio:pdf:save', { start: started, end: performance.now() });
  } catch {
    // diagnostic only
  }
}

function overlay(opacity, zIndex) {
  const element = document.createElement('div');
  Object.assign(element.style, {
    position: 'fixed',
    left: '0',
    top: '0',
    width: '100vw',
    height: '100vh',
    background: `rgba(0,0,0,${opacity})`,
    zIndex: String(zIndex),
    display: 'flex',
    alignItems: 'center',
    justifyContent: 'center',
  });
  return element;
}

// Puts an overlay on the page as a layer; answers the function that takes it away.
function standAsLayer(element) {
  document.body.appendChild(element);
  const layer = openLayer(element);
  return () => {
    element.remove();
    layer.close();
  };
}

function whiteBox() {
  const box = document.createElement('div');
  Object.assign(box.style, {
    background: '#fff',
    borderRadius: '12px',
    padding: '28px 34px',
    boxShadow: '0 4px 24px #0005',
    textAlign: 'center',
  });
  return box;
}

function button(id, text, style) {
  const element = document.createElement('button');
  element.type = 'button';
  element.id = id;
  element.textContent = text;
  Object.assign(element.style, {
    padding: '10px 20px',
    border: 'none',
    borderRadius: '6px',
    cursor: 'pointer',
    fontSize: '1rem',
    ...style,
  });
  return element;
}

// One finishing at a time. From the press on the button until the candidate is
// back at writing (the question answered "no", a failed build or save, or the
// preview left) further presses change nothing: the question lies below the
// toolbar, so the button stays within reach while it is open.
let finishing = false;
const backToWriting = () => {
  finishing = false;
};

function showConfirmOverlay(onYes) {
  const layer = overlay(0.42, 9999);
  const box = whiteBox();
  const question = document.createElement('div');
  question.textContent = 'Przejść do podglądu PDF?';
  Object.assign(question.style, { fontSize: '1.15rem', marginBottom: '22px' });
  const buttons = document.createElement('div');
  Object.assign(buttons.style, { display: 'flex', gap: '16px', justifyContent: 'center' });
  const no = button('confirm-no', '← Wróć do edycji', { background: '#e0e0e0', color: '#222' });
  const yes = button('confirm-yes', 'Przejdź do podglądu', { background: '#2e7d32', color: '#fff', fontWeight: '600' });
  buttons.append(no, yes);
  box.append(question, buttons);
  layer.appendChild(box);
  const close = standAsLayer(layer);
  no.addEventListener('click', () => {
    logEvent('[UI] Użytkownik kliknął \'NIE\' w potwierdeniu zakańczenia');
    close();
    backToWriting();
  }, { once: true });
  yes.addEventListener('click', () => onYes(close), { once: true });
}

function showWaitOverlay() {
  const layer = overlay(0.38, 19999);
  const box = whiteBox();
  const text = document.createElement('div');
  text.textContent = 'Proszę czekaj, trwa zapisywanie pracy do pliku PDF. Może to potrwać kilka sekund...';
  Object.assign(text.style, { color: '#1976d2', fontWeight: '600', fontSize: '1.1rem', maxWidth: '520px' });
  box.appendChild(text);
  layer.appendChild(box);
  return { remove: standAsLayer(layer) };
}

async function endProgram() {
  switchExamMode(false);
  await logEvent('[UI] Zamykam aplikację po zatwierdzeniu PDF (really_close).');
  try {
    await invoke('really_close');
  } catch {
    console.warn('really_close nie działa, próbuję łagodne zamknięcie…');
    await logEvent('[UI] Fallback: save_and_exit po zatwierdzeniu PDF.');
    try {
      await invoke('save_and_exit');
    } catch (error) {
      console.error('Nie udało się zamknąć aplikacji:', error);
    }
  }
}

function hoverColours(element, normal, hover) {
  element.addEventListener('mouseenter', () => {
    if (!element.disabled) element.style.background = hover;
  });
  element.addEventListener('mouseleave', () => {
    element.style.background = normal;
  });
}

// `work`: the copy of the sheet that the shown PDF was set from; the approved
// PDF is set from it again, so that it holds exactly the work shown.
function showPreview(fileName, fileData, work) {
  const url = URL.createObjectURL(new Blob([new Uint8Array(fileData)], { type: 'application/pdf' }));
  const layer = overlay(0.7, 20000);
  layer.id = 'pdf-preview-overlay';
  const box = document.createElement('div');
  Object.assign(box.style, {
    background: '#fff',
    width: '90%',
    maxWidth: '900px',
    height: '90%',
    maxHeight: '80vh',
    borderRadius: '10px',
    display: 'flex',
    flexDirection: 'column',
    overflow: 'hidden',
    boxShadow: '0 4px 24px #0006',
  });
  const header = document.createElement('div');
  Object.assign(header.style, { display: 'flex', alignItems: 'center', justifyContent: 'space-between', padding: '12px 18px', borderBottom: '1px solid #e0e0e0' });
  const heading = document.createElement('strong');
  heading.textContent = 'Podgląd PDF - Twoja praca';
  const name = document.createElement('span');
  name.textContent = `📄 ${fileName}`;
  name.style.color = '#555';
  header.append(heading, name);
  const frame = document.createElement('iframe');
  frame.id = 'pdf-preview-iframe';
  frame.src = url;
  Object.assign(frame.style, { flex: '1', width: '100%', border: 'none' });
  const footer = document.createElement('div');
  Object.assign(footer.style, { display: 'flex', justifyContent: 'flex-end', gap: '12px', padding: '12px 18px', borderTop: '1px solid #e0e0e0' });
  const back = button('pdf-back-btn', '← Wróć do edycji', { background: '#f0f0f0', color: '#222' });
  const approve = button('pdf-close-btn', '✓ Zatwierdź i zakończ egzamin', { background: '#2e7d32', color: '#fff', fontWeight: '600' });
  hoverColours(back, '#f0f0f0', '#e8e8e8');
  hoverColours(approve, '#2e7d32', '#1b5e20');
  footer.append(back, approve);
  box.append(header, frame, footer);
  layer.appendChild(box);
  const closeLayer = standAsLayer(layer);

  const close = () => {
    URL.revokeObjectURL(url);
    closeLayer();
  };
  back.addEventListener('click', () => {
    logEvent('[PDF] Użytkownik kliknął \'← Wróć do edycji\'');
    logUserEvent('Podglad PDF: wrocono do edycji');
    close();
    enableActiveWindowMonitoring();
    backToWriting();
  }, { once: true });
  approve.addEventListener('click', async () => {
    back.disabled = true;
    approve.disabled = true;
    logEvent('[PDF] Użytkownik kliknął \'✓ PDF wygląda OK - zamknij program\'');
    logUserEvent('Zapisz i zakoncz: generowanie PDF - EGZAMIN ZAKOŃCZONY');
    try {
      await savePdf(await buildPdfBytes(fileName, work));
      logEvent(`[PDF] ✓ Finalny PDF zapisany po zatwierdzeniu egzaminu: ${fileName}`);
    } catch (error) {
      logEvent(`[PDF][WARN] Nie udało się zapisać finalnego PDF po zatwierdzeniu: ${errorText(error)}`);
    }
    close();
    showEditorToast('Plik PDF zatwierdzony. Zamykam program...', 'success');
    setTimeout(endProgram, 800);
  }, { once: true });
  return layer;
}

async function buildAndFirstSave(closeConfirm) {
  const finishButton = document.getElementById('save-pdf-btn');
  logEvent('[UI] Użytkownik kliknął \'TAK\' - potwierdził zakońćzenie egzaminu i zapis PDF');
  logUserEvent('Użytkownik zapisał przechodzi do zapisania pliku pdf ');
  closeConfirm();
  disableActiveWindowMonitoring();
  const wait = showWaitOverlay();
  logEvent('[PDF] Trwa generowanie i zapis PDF, następnie podgląd pliku pdf - egzamin trwa.');
  if (finishButton) finishButton.disabled = true;
  // the header keeps the code as typed; the file name takes its safe form
  const fileName = examFileName(fileNameCode(examCode()));
  let previewShown = false;
  // The work as it stands now is what the preview shows and what is approved.
  const work = document.getElementById('editor-container')?.cloneNode(true) ?? null;
  try {
    let built;
    try {
      built = await buildPdfBytes(fileName, work);
    } catch (error) {
      const message = errorText(error);
      console.error('[PDF SAVE ERROR]', error);
      logEvent(`[PDF] ✗ Błąd podczas generowania PDF: ${message}`);
      logUserEvent(`Blad generowania PDF: ${message}`);
      logEvent(`[PDF] Błąd podczas generowania/zapisu: ${message}`);
      showEditorToast('Wystąpił błąd podczas zapisu PDF. Sprawdź logi.', 'error');
      wait.remove();
      return;
    }
    try {
      await savePdf(built);
    } catch (error) {
      const text = errorText(error);
      logEvent(`[PDF] ✗ Błąd podczas zapisu PDF: ${text}`);
      logUserEvent(`Blad zapisu PDF: ${text}`);
      logEvent(`[PDF] Błąd przy save_pdf_to_app_folder: ${text}`);
      showEditorToast(`Błąd zapisu PDF: ${text}`, 'error');
      wait.remove();
      return;
    }
    logEvent(`[PDF] ✓ PDF zapisany pomyślnie: ${fileName}`);
    wait.remove();
    if (finishButton) finishButton.disabled = false;
    logEvent('[PDF] Wyświetlam lightbox z podglądem PDF do zatwierdzenia');
    logUserEvent('Wyświetlono prace w pliku pdf do podglądu przed zatwierdzeniem');
    showPreview(fileName, built.fileData, work);
    previewShown = true;
  } finally {
    if (finishButton) finishButton.disabled = false;
    enableActiveWindowMonitoring();
    if (!previewShown) backToWriting();
  }
}

export async function onFinishClick() {
  if (finishing) return;
  finishing = true;
  try {
    await askToFinish();
  } catch (error) {
    backToWriting();
    throw error;
  }
}

async function askToFinish() {
  logEvent('[UI] Użytkownik kliknął button \'Zapisz i zakończ\'');
  let stored = false;
  const started = performance.now();
  await saveFile('#editor-container', (name) => {
    stored = true;
    addBackupOption(document.getElementById('saved-copies-select'), name, { unique: true });
  });
  try {
    performance.measure('kestrio:pdf:backup', { start: started, end: performance.now() });
  } catch {
    // diagnostic only
  }
  if (stored) logEvent('[PDF] Utworzono kopię zapasową przy kliknięciu \'Podgląd PDF\'');
  else logEvent('[PDF][WARN] Nie udało się utworzyć kopii przy kliknięciu \'Podgląd PDF\'');
  showConfirmOverlay(buildAndFirstSave);
}

export function wireFinishButton() {
  document.getElementById('save-pdf-btn')?.addEventListener('click', () => {
    onFinishClick().catch((error) => console.error('[PDF SAVE ERROR]', error));
  });
  // read ahead, so that finishing does not wait for the fonts
  readFontFiles(ROBOTO_FACES).catch(() => {});
  document.fonts?.load(PDF_TEXT_FONT).catch(() => {});
}
