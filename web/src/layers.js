// The page's layers. Every overlay and dialog of the page opens through here:
// while one stands, it holds the focus, everything else of the page is inert
// (no clicks, no focus, no editing), and keys, paste, drops and edits aimed at
// anything outside it are dropped. Of several layers standing at once the one
// of the highest level is on top (a security warning over the preview,
// whichever came first); the others wait inert below it. When the last layer
// closes, the focus and the selection the page had before come back.

// Events that would reach what lies under the top layer.
const GUARDED_EVENTS = [
  'keydown', 'keypress', 'keyup', 'beforeinput', 'input', 'textInput', 'paste', 'cut', 'copy',
  'drop', 'dragstart', 'dragenter', 'dragover', 'contextmenu',
  'mousedown', 'mouseup', 'click', 'dblclick', 'auxclick', 'pointerdown', 'pointerup', 'touchstart',
];

// What a page holds that is never drawn and never takes input.
const UNRENDERED = new Set(['head', 'script', 'style', 'link', 'meta', 'template']);

function isHistoryStep(event) {
  if (event.type === 'beforeinput') return event.inputType === 'historyUndo' || event.inputType === 'historyRedo';
  if (event.type !== 'keydown' || !(event.ctrlKey || event.metaKey)) return false;
  const key = typeof event.key === 'string' ? event.key.toLowerCase() : '';
  return key === 'z' || key === 'y';
}

export function createLayers(doc, win = doc.defaultView) {
  const layers = [];
  let serial = 0;
  let before = null; // the focus and the selection of the page under every layer
  const madeInert = new Set();
  const Observer = win && win.MutationObserver;
  const observer = Observer ? new Observer(() => applyInert()) : null;

  const top = () => layers.reduce((best, layer) =>
    (!best || layer.level > best.level || (layer.level === best.level && layer.serial > best.serial) ? layer : best), null);

  function applyInert() {
    for (const element of madeInert) element.removeAttribute('inert');
    madeInert.clear();
    observer?.disconnect();
    const current = top();
    if (!current) return;
    // Every sibling of the top layer and of each of its ancestors goes inert,
    // lower layers included; what the page made inert itself stays so.
    for (let node = current.element; node && node.parentElement; node = node.parentElement) {
      const parent = node.parentElement;
      for (const sibling of Array.from(parent.children)) {
        if (sibling === node || sibling.hasAttribute('inert') || UNRENDERED.has(sibling.localName)) continue;
        sibling.setAttribute('inert', '');
        madeInert.add(sibling);
      }
      observer?.observe(parent, { childList: true });
    }
  }

  function saveBefore() {
    const selection = win.getSelection ? win.getSelection() : null;
    const ranges = [];
    if (selection) for (let i = 0; i < selection.rangeCount; i++) ranges.push(selection.getRangeAt(i).cloneRange());
    before = { focused: doc.activeElement, ranges };
    // A selection left in the sheet would still take typed text and edit
    // commands while the focus is elsewhere.
    if (selection) selection.removeAllRanges();
  }

  function restoreBefore(closed) {
    const saved = before;
    before = null;
    if (!saved) return;
    const selection = win.getSelection ? win.getSelection() : null;
    const focused = doc.activeElement;
    // A layer may leave the page with a selection of its own making (a
    // comment wraps its passage and selects it): that one is kept.
    const ownSelection = selection && selection.rangeCount > 0 && !closed.contains(selection.getRangeAt(0).startContainer);
    if (saved.focused && saved.focused.isConnected && saved.focused !== doc.body && typeof saved.focused.focus === 'function') {
      saved.focused.focus({ preventScroll: true });
    } else if (focused && closed.contains(focused) && typeof focused.blur === 'function') {
      focused.blur();
    }
    if (!selection || ownSelection) return;
    selection.removeAllRanges();
    for (const range of saved.ranges) if (range.startContainer.isConnected) selection.addRange(range);
  }

  function focusLayer(layer) {
    const target = layer.focus && layer.focus.isConnected ? layer.focus : layer.element;
    if (typeof target.focus === 'function') target.focus({ preventScroll: true });
  }

  function levelOf(element) {
    const level = Number.parseInt(element.style?.zIndex, 10);
    return Number.isFinite(level) ? level : 0;
  }

  // Opens `element` (already in the document, shown) as a layer. `focus`: the
  // element that takes the focus (a field of the layer); by default the layer
  // itself, so that a key pressed as it appears does not press its button.
  // `level`: its order among layers, by default its z-index. Answers
  // { close() }; closing twice does nothing.
  function open(element, { focus = null, level = levelOf(element) } = {}) {
    if (layers.length === 0) saveBefore();
    // Focusable itself, so that a press beside the layer's fields keeps the
    // focus inside it.
    if (!element.hasAttribute('tabindex')) element.setAttribute('tabindex', '-1');
    const layer = { element, focus, level, serial: ++serial };
    layers.push(layer);
    applyInert();
    if (top() === layer) focusLayer(layer);
    return {
      close() {
        const at = layers.indexOf(layer);
        if (at < 0) return;
        const wasTop = top() === layer;
        layers.splice(at, 1);
        applyInert();
        if (layers.length === 0) restoreBefore(element);
        else if (wasTop) focusLayer(top());
      },
    };
  }

  // Whether `node` lies outside the top layer while a layer stands.
  function outsideTop(node) {
    const current = top();
    if (!current) return false;
    return !(node && typeof node === 'object' && 'nodeType' in node && current.element.contains(node));
  }

  function guard(event) {
    // The engine's undo history is the whole page's: an undo or redo in a
    // field of a layer would undo the sheet's last edit under it.
    if (layers.length > 0 && isHistoryStep(event)) {
      if (event.cancelable) event.preventDefault();
      return;
    }
    if (!outsideTop(event.target)) return;
    if (event.cancelable) event.preventDefault();
    event.stopImmediatePropagation();
  }

  function install() {
    for (const type of GUARDED_EVENTS) win.addEventListener(type, guard, true);
  }

  return {
    open,
    install,
    outsideTop,
    standing: () => layers.length > 0,
    topElement: () => top()?.element ?? null,
  };
}

// The page's one set of layers. Its guard goes onto the window before any
// other module's listeners, so that nothing under a layer hears an event first.
const pageLayers = typeof document !== 'undefined' && typeof window !== 'undefined'
  ? createLayers(document, window)
  : null;
pageLayers?.install();

export function openLayer(element, options) {
  if (!pageLayers) return { close() {} };
  return pageLayers.open(element, options);
}

// True while any layer stands: the page's own shortcuts (saving, the secret
// exit, the format keys) then do nothing.
export function layerStands() {
  return pageLayers ? pageLayers.standing() : false;
}
