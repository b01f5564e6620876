// Pasting into the sheet: the engine's own paste is replaced, an HTML flavour
// is cleaned of active content first, plain text goes in as text.
import { restoreEditorSelection, insertTextAtSelection } from './selection.js';
import { sanitizeOutsideHtml } from './sanitize.js';

const CHUNK = 2000;

export function splitIntoChunks(text, size = CHUNK) {
  const chunks = [];
  for (let start = 0; start < text.length; start += size) chunks.push(text.slice(start, start + size));
  return chunks;
}

function insertHtml(markup) {
  try {
    return document.execCommand('insertHTML', false, markup) !== false;
  } catch {
    return false;
  }
}

async function pasteFlavours(html, plain) {
  const clean = html ? await sanitizeOutsideHtml(html) : '';
  restoreEditorSelection();
  const selection = window.getSelection();
  if (!selection || selection.rangeCount === 0) {
    insertTextAtSelection(plain);
    return;
  }
  if (clean) {
    if (!insertHtml(clean)) {
      const parsed = new DOMParser().parseFromString(clean, 'text/html');
      insertTextAtSelection(parsed.body.textContent || plain);
    }
    return;
  }
  for (const chunk of splitIntoChunks(plain)) insertTextAtSelection(chunk);
}

export function wirePaste(sheet) {
  sheet.addEventListener('paste', (event) => {
    event.preventDefault();
    let html = '';
    let plain = '';
    try {
      const data = event.clipboardData;
      html = (data && data.getData('text/html')) || '';
      plain = (data && data.getData('text/plain')) || '';
    } catch (error) {
      console.error('paste handler error', error);
      return;
    }
    pasteFlavours(html, plain).catch((error) => console.error('paste handler error', error));
  });
}
