import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseHTML } from 'linkedom';
import { createLayers } from '../src/layers.js';

// A page with the editor and two overlays that may stand at once, and a
// window whose selection and listeners the test can see.
function page() {
  const { document } = parseHTML(`<!doctype html><html><body>
    <div id="app"><div id="screen"><div id="toolbar"><button id="bold">B</button></div>
      <div id="sheet" contenteditable="true">abc</div><div id="html-modal"><textarea id="field"></textarea></div>
      <div id="menu" inert></div></div></div>
    <div id="banner"></div>
    <div id="preview" style="z-index: 20000"><button id="approve">OK</button></div>
    <div id="warning" style="z-index: 999999"><button id="close">Zamknij</button></div>
  </body></html>`);
  let ranges = [];
  const selection = {
    get rangeCount() { return ranges.length; },
    getRangeAt: (i) => ranges[i],
    removeAllRanges: () => { ranges = []; },
    addRange: (range) => { ranges.push(range); },
  };
  let focused = document.body;
  for (const element of document.querySelectorAll('*')) element.focus = () => { focused = element; };
  Object.defineProperty(document, 'activeElement', { get: () => focused });
  const listeners = [];
  const win = {
    getSelection: () => selection,
    addEventListener: (type, fn, capture) => listeners.push({ type, fn, capture }),
  };
  const $ = (id) => document.getElementById(id);
  const inert = () => [...document.querySelectorAll('[inert]')].map((e) => e.id).sort();
  const range = (node, offset) => ({ startContainer: node, startOffset: offset, cloneRange() { return range(node, offset); } });
  const caretIn = (id) => {
    selection.removeAllRanges();
    selection.addRange(range($(id).firstChild, 3));
    $(id).focus();
  };
  return { document, win, selection, listeners, $, inert, caretIn, range, focused: () => focused };
}

test('a layer leaves everything but itself and its ancestors inert, and only what it made inert comes back', () => {
  const p = page();
  const layers = createLayers(p.document, p.win);
  const dialog = layers.open(p.$('html-modal'), { focus: p.$('field') });
  assert.deepEqual(p.inert(), ['banner', 'menu', 'preview', 'sheet', 'toolbar', 'warning']);
  assert.equal(p.focused(), p.$('field'));
  assert.equal(layers.standing(), true);
  dialog.close();
  assert.deepEqual(p.inert(), ['menu'], 'what the page made inert itself stays');
  assert.equal(layers.standing(), false);
  dialog.close();
  assert.deepEqual(p.inert(), ['menu']);
});

test('of two layers the higher stands on top, whichever opened first', () => {
  const cases = [
    { name: 'a warning over the preview', order: ['preview', 'warning'] },
    { name: 'the preview shown after the warning', order: ['warning', 'preview'] },
  ];
  for (const { name, order } of cases) {
    const p = page();
    const layers = createLayers(p.document, p.win);
    const opened = Object.fromEntries(order.map((id) => [id, layers.open(p.$(id))]));
    assert.equal(layers.topElement(), p.$('warning'), name);
    assert.ok(p.inert().includes('preview') && !p.inert().includes('warning'), `${name}: ${p.inert()}`);
    assert.equal(p.focused(), p.$('warning'), `${name}: the warning holds the focus`);
    assert.equal(p.$('warning').getAttribute('tabindex'), '-1', `${name}: a key does not press its button`);
    opened.warning.close();
    assert.equal(layers.topElement(), p.$('preview'), name);
    assert.ok(!p.inert().includes('preview') && p.inert().includes('app'), `${name}: ${p.inert()}`);
    assert.equal(p.focused(), p.$('preview'), `${name}: the focus goes to the layer left on top`);
  }
});

test('events aimed outside the top layer are dropped before anything else hears them', () => {
  const p = page();
  const layers = createLayers(p.document, p.win);
  layers.install();
  const guards = new Map(p.listeners.filter((l) => l.capture).map((l) => [l.type, l.fn]));
  for (const type of ['keydown', 'beforeinput', 'paste', 'drop', 'click']) assert.ok(guards.has(type), type);
  const fire = (type, target) => {
    const seen = { prevented: false, stopped: false };
    guards.get(type)({
      type,
      target,
      cancelable: true,
      preventDefault: () => { seen.prevented = true; },
      stopImmediatePropagation: () => { seen.stopped = true; },
    });
    return seen;
  };
  assert.deepEqual(fire('keydown', p.$('sheet')), { prevented: false, stopped: false }, 'no layer: nothing dropped');
  const layer = layers.open(p.$('preview'));
  for (const [type, target] of [['keydown', p.$('sheet')], ['beforeinput', p.$('sheet')], ['paste', p.$('sheet')],
    ['click', p.$('bold')], ['keydown', p.document.body]]) {
    assert.deepEqual(fire(type, target), { prevented: true, stopped: true }, `${type} at #${target.id || 'body'}`);
  }
  assert.deepEqual(fire('click', p.$('approve')), { prevented: false, stopped: false }, "the layer's own button");
  // an undo from inside the layer would undo the sheet's last edit
  const undo = { prevented: false };
  guards.get('keydown')({ type: 'keydown', key: 'z', ctrlKey: true, target: p.$('approve'), cancelable: true,
    preventDefault: () => { undo.prevented = true; }, stopImmediatePropagation: () => {} });
  assert.equal(undo.prevented, true);
  layers.open(p.$('warning'));
  assert.deepEqual(fire('click', p.$('approve')), { prevented: true, stopped: true }, 'the preview under the warning');
  assert.deepEqual(fire('click', p.$('close')), { prevented: false, stopped: false });
  layer.close();
});

test('the selection is taken from the sheet while a layer stands and given back when the last one closes', () => {
  const p = page();
  const layers = createLayers(p.document, p.win);
  p.caretIn('sheet');
  const caret = p.selection.getRangeAt(0);
  const preview = layers.open(p.$('preview'));
  assert.equal(p.selection.rangeCount, 0, 'no selection left in the sheet to type into');
  const warning = layers.open(p.$('warning'));
  warning.close();
  assert.equal(p.selection.rangeCount, 0, 'a layer still stands');
  preview.close();
  assert.equal(p.focused(), p.$('sheet'));
  assert.equal(p.selection.rangeCount, 1);
  assert.equal(p.selection.getRangeAt(0).startContainer, caret.startContainer);
  assert.equal(p.selection.getRangeAt(0).startOffset, 3);

  // A layer that leaves a selection of its own making outside it (a new comment selected) keeps it.
  p.caretIn('sheet');
  const dialog = layers.open(p.$('html-modal'), { focus: p.$('field') });
  const made = p.range(p.$('sheet').firstChild, 0);
  p.selection.addRange(made);
  dialog.close();
  assert.equal(p.selection.getRangeAt(0), made);
});
