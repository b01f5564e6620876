// The page's own yes/no question: the web view's alert and confirm show
// nothing in this program, so a question that must really be asked uses this.
// Answers true only for "Tak"; "Nie" and Escape answer false.
import { openLayer } from './layers.js';

export function askYesNo(lines, { yes = 'Tak', no = 'Nie' } = {}) {
  return new Promise((resolve) => {
    const overlay = document.createElement('div');
    overlay.className = 'page-dialog';
    Object.assign(overlay.style, {
      position: 'fixed',
      inset: '0',
      background: 'rgba(0,0,0,0.35)',
      zIndex: '50000',
      display: 'flex',
      justifyContent: 'center',
      alignItems: 'center',
    });
    const box = document.createElement('div');
    box.setAttribute('role', 'dialog');
    box.setAttribute('aria-modal', 'true');
    Object.assign(box.style, {
      background: '#fff',
      borderRadius: '12px',
      boxShadow: '0 4px 24px #0003',
      padding: '24px 28px',
      maxWidth: '520px',
      textAlign: 'left',
    });
    const question = document.createElement('div');
    question.className = 'page-dialog-question';
    question.style.whiteSpace = 'pre-wrap';
    question.style.marginBottom = '20px';
    question.textContent = lines.join('\n');
    const row = document.createElement('div');
    Object.assign(row.style, { display: 'flex', justifyContent: 'flex-end', gap: '12px' });
    const button = (text, id) => {
      const b = document.createElement('button');
      b.id = id;
      b.className = 'btn-macos';
      b.style.margin = '0';
      b.textContent = text;
      return b;
    };
    const yesButton = button(yes, 'page-dialog-yes');
    const noButton = button(no, 'page-dialog-no');
    row.append(noButton, yesButton);
    box.append(question, row);
    overlay.appendChild(box);

    let layer = null;
    const finish = (answer) => {
      document.removeEventListener('keydown', onKey, true);
      overlay.remove();
      layer?.close();
      resolve(answer);
    };
    const onKey = (event) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        finish(false);
      }
    };
    yesButton.addEventListener('click', () => finish(true));
    noButton.addEventListener('click', () => finish(false));
    document.addEventListener('keydown', onKey, true);
    document.body.appendChild(overlay);
    layer = openLayer(overlay, { focus: noButton });
  });
}
