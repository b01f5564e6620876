// A four-operation calculator with a percentage; its result can be put into
// the text at the kept selection.
import { restoreEditorSelection, insertTextAtSelection } from './selection.js';

const OPERATIONS = [
  ['+', '+'],
  ['-', '-'],
  ['*', '×'],
  ['/', '÷'],
  ['%', '% (procent z kwoty)'],
];

// A field's text as the candidate typed it: digits with a decimal point or a
// decimal comma (a Polish candidate types either, whatever the language of
// the session), a sign in front, and the exponent form that the results
// themselves take (1e+21). An empty field counts as 0; any other text is no
// number (NaN), so that the calculator never computes with a number the
// candidate did not type.
const NUMBER_TEXT = /^[+-]?(?:\d+(?:[.,]\d*)?|[.,]\d+)(?:[eE][+-]?\d+)?$/;

export function readCalculatorNumber(text) {
  const trimmed = String(text ?? '').trim();
  if (trimmed === '') return 0;
  return NUMBER_TEXT.test(trimmed) ? Number(trimmed.replace(',', '.')) : NaN;
}

// The result of the two fields' texts and the operation, or null.
export function computeCalculatorResult(aText, operation, bText) {
  const a = readCalculatorNumber(aText);
  const b = readCalculatorNumber(bText);
  if (Number.isNaN(a) || Number.isNaN(b)) return null;
  switch (operation) {
    case '+':
      return a + b;
    case '-':
      return a - b;
    case '*':
      return a * b;
    case '/':
      return b === 0 ? null : a / b;
    case '%':
      return (b * a) / 100;
    default:
      return null;
  }
}

export function resultText(result) {
  return result === null || Number.isNaN(result) ? 'Błąd' : String(result);
}

const isValid = (result) => result !== null && !Number.isNaN(result);

function fieldsResult() {
  return computeCalculatorResult(
    document.getElementById('calc-a').value,
    document.getElementById('calc-op').value,
    document.getElementById('calc-b').value,
  );
}

export function closeCalculator() {
  document.getElementById('calc-modal')?.remove();
}

function element(tag, id, props = {}) {
  const node = document.createElement(tag);
  if (id) node.id = id;
  Object.assign(node, props);
  return node;
}

// A number field that keeps the text as typed: the engine's own number field
// reads only the session language's decimal separator and answers an empty
// value for anything else, so "2.5" in a Polish session would count as 0.
function numberField(id, placeholder) {
  const field = element('input', id, { type: 'text', placeholder, autocomplete: 'off', spellcheck: false });
  field.setAttribute('inputmode', 'decimal');
  field.classList.add('calc-number');
  return field;
}

export function openCalculator() {
  const modal = element('div', 'calc-modal');
  const inner = element('div', null, { className: 'calc-inner' });
  const first = element('div', null, { className: 'calc-row' });
  first.appendChild(numberField('calc-a', 'Liczba 1'));
  const select = element('select', 'calc-op');
  for (const [value, label] of OPERATIONS) select.appendChild(element('option', null, { value, textContent: label }));
  select.value = '+';
  first.appendChild(select);
  first.appendChild(numberField('calc-b', 'Liczba 2'));
  const second = element('div', null, { className: 'calc-row' });
  second.style.marginTop = '8px';
  const calc = element('button', 'calc-calc', { type: 'button', textContent: 'Oblicz' });
  const result = element('span', 'calc-result', { textContent: '—' });
  result.style.fontWeight = '600';
  const insert = element('button', 'calc-insert', { type: 'button', textContent: 'Wstaw wynik' });
  const close = element('button', 'calc-close', { type: 'button', textContent: 'Zamknij' });
  second.append(calc, result, insert, close);
  inner.append(first, second);
  modal.appendChild(inner);
  document.body.appendChild(modal);

  calc.addEventListener('click', () => {
    result.textContent = resultText(fieldsResult());
  });
  insert.addEventListener('click', () => {
    const value = fieldsResult();
    if (!isValid(value)) return;
    try {
      restoreEditorSelection();
      insertTextAtSelection(String(value));
    } catch (error) {
      console.error('Wstawianie wyniku nie powiodło się', error);
    }
  });
  close.addEventListener('click', closeCalculator);
  return modal;
}

export function wireCalculatorButton() {
  document.getElementById('calculator-btn')?.addEventListener('click', () => {
    if (document.getElementById('calc-modal')) closeCalculator();
    else openCalculator();
  });
}
