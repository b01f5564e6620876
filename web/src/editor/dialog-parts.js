// Small builders shared by the editor's dialogs.

export function el(tag, props = {}, style = {}) {
  const element = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (key === 'text') element.textContent = value;
    else if (key === 'dataset') Object.assign(element.dataset, value);
    else element[key] = value;
  }
  Object.assign(element.style, style);
  return element;
}

export const BACKDROP_STYLE = {
  position: 'fixed',
  inset: '0',
  left: '0',
  top: '0',
  width: '100%',
  height: '100%',
  background: 'rgba(0,0,0,0.5)',
  display: 'none',
  alignItems: 'center',
  justifyContent: 'center',
};

export const PANEL_SHADOW = '0 4px 20px rgba(0,0,0,0.2)';

export function cancelButton(id) {
  return el('button', { id, type: 'button', text: 'Anuluj' }, {
    background: '#f5f5f5',
    border: '1px solid #ccc',
    padding: '8px 16px',
    borderRadius: '4px',
    cursor: 'pointer',
  });
}

export function confirmButton(id, text) {
  return el('button', { id, type: 'button', text }, {
    background: '#4CAF50',
    color: '#fff',
    border: 'none',
    padding: '8px 16px',
    borderRadius: '4px',
    cursor: 'pointer',
  });
}

export function showFlex(element) {
  element.style.display = 'flex';
}

export function hide(element) {
  element.style.display = 'none';
}

export function errorText(error) {
  return error && typeof error.message === 'string' ? error.message : String(error);
}
