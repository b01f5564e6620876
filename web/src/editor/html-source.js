// The dialog that shows the sheet's markup and puts edited markup back, cleaned
// of active content.
import { logEvent } from '../services.js';
import { openLayer } from '../layers.js';
import { editorSheet } from './selection.js';
import { hideContextMenu } from './comments.js';
import { sanitizeOutsideHtml } from './sanitize.js';
import { el, BACKDROP_STYLE, PANEL_SHADOW, cancelButton, confirmButton, showFlex, hide, errorText } from './dialog-parts.js';

export function buildHtmlSourceModal() {
  const modal = el('div', { id: 'html-source-modal' }, { ...BACKDROP_STYLE, zIndex: '19999' });
  const panel = el('div', {}, {
    background: '#fff',
    width: '800px',
    height: '600px',
    borderRadius: '8px',
    padding: '20px',
    display: 'flex',
    flexDirection: 'column',
    boxShadow: PANEL_SHADOW,
    boxSizing: 'border-box',
  });
  panel.appendChild(el('h3', { text: 'Źródło HTML' }, { fontSize: '18px', color: '#333', margin: '0 0 15px 0' }));
  panel.appendChild(el('textarea', { id: 'html-source-textarea', spellcheck: false }, {
    flex: '1',
    fontFamily: 'monospace',
    fontSize: '12px',
    padding: '10px',
    border: '1px solid #ccc',
    borderRadius: '4px',
    resize: 'none',
  }));
  const buttons = el('div', {}, { display: 'flex', justifyContent: 'flex-end', gap: '10px', marginTop: '15px' });
  buttons.appendChild(cancelButton('html-source-cancel'));
  buttons.appendChild(confirmButton('html-source-save', 'Zapisz'));
  panel.appendChild(buttons);
  modal.appendChild(panel);
  return modal;
}

let layer = null;

function openHtmlSource() {
  if (layer) return;
  const modal = document.getElementById('html-source-modal');
  const field = document.getElementById('html-source-textarea');
  field.value = editorSheet().innerHTML;
  showFlex(modal);
  hideContextMenu();
  layer = openLayer(modal, { focus: field });
}

function closeHtmlSource() {
  hide(document.getElementById('html-source-modal'));
  layer?.close();
  layer = null;
}

async function saveHtmlSource() {
  try {
    const clean = await sanitizeOutsideHtml(document.getElementById('html-source-textarea').value);
    const sheet = editorSheet();
    sheet.innerHTML = clean;
    closeHtmlSource();
    logEvent(`✓ Zaktualizowano HTML edytora (${sheet.innerHTML.length} znaków)`);
  } catch (error) {
    logEvent(`✗ Błąd: ${errorText(error)}`);
  }
}

export function wireHtmlSourceDialog() {
  const modal = document.getElementById('html-source-modal');
  document.getElementById('context-show-html').addEventListener('click', openHtmlSource);
  document.getElementById('html-source-save').addEventListener('click', () => {
    saveHtmlSource();
  });
  document.getElementById('html-source-cancel').addEventListener('click', closeHtmlSource);
  modal.addEventListener('click', (event) => {
    if (event.target === modal) closeHtmlSource();
  });
}
