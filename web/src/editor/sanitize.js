// Markup from outside the page (the clipboard, a drop, a backup file on the
// drive, the HTML-source dialog) is cleaned before it goes into the sheet, the
// same way on every road in. Every script in the page can reach every host
// command, and the sheet lives in the same document as the toolbar, the
// dialogs and the security warnings, so the cleaning keeps only what formats
// text inside the sheet:
// - no script: script elements, event-handler attributes, script URLs;
// - nothing that reaches the rest of the page: style sheets (<style>, also
//   inside SVG or MathML), <link>, <meta>, <base>, frames, plug-ins, forms and
//   their controls, templates, dialogs and popovers, and the attributes that
//   tie content to the page (id, name, class, tabindex, accesskey,
//   contenteditable, autofocus, popover...);
// - what the editor and pasted documents use to format text stays: bold,
//   italic, underline, headings, lists, tables, alignment, indentation, sub-
//   and superscript, links, images, inline styles and the comments' data.
// What an inline style could still do (a fixed position, a huge z-index, a
// negative margin) is held by the sheet's own containment box (the editor's
// style sheet): its content is drawn inside the sheet and under every layer.
//
// DOMPurify is loaded on demand so that it stays in its own chunk, shared
// with the PDF library; the sheet uses an instance of its own, so that no
// setting or hook of the library's use can change this cleaning.

export const SHEET_TAGS = Object.freeze([
  // text
  'a', 'abbr', 'b', 'bdi', 'bdo', 'big', 'br', 'cite', 'code', 'del', 'dfn', 'em', 'font', 'i', 'ins', 'kbd',
  'mark', 'q', 's', 'samp', 'small', 'span', 'strike', 'strong', 'sub', 'sup', 'time', 'tt', 'u', 'var', 'wbr',
  // blocks
  'address', 'article', 'aside', 'blockquote', 'center', 'dd', 'div', 'dl', 'dt', 'figcaption', 'figure',
  'footer', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'header', 'hr', 'li', 'ol', 'p', 'pre', 'section', 'ul',
  // tables
  'caption', 'col', 'colgroup', 'table', 'tbody', 'td', 'tfoot', 'th', 'thead', 'tr',
  // pictures
  'img',
]);

export const SHEET_ATTRIBUTES = Object.freeze([
  'style', 'title', 'dir', 'lang', 'align', 'valign', 'width', 'height',
  // comments
  'data-comment', 'data-comment-id',
  // links and pictures (script URLs are dropped by the library)
  'href', 'src', 'alt',
  // lists
  'start', 'type', 'reversed', 'value',
  // tables
  'border', 'cellpadding', 'cellspacing', 'bgcolor', 'colspan', 'rowspan', 'span', 'scope',
  // <font>
  'color', 'face', 'size',
]);

// A fresh object on every call: the library keeps no reference to it.
export function sheetCleaningConfig() {
  return {
    ALLOWED_TAGS: [...SHEET_TAGS],
    ALLOWED_ATTR: [...SHEET_ATTRIBUTES],
    ALLOW_DATA_ATTR: false,
    ALLOW_ARIA_ATTR: false,
    ALLOW_UNKNOWN_PROTOCOLS: false,
    // the text of a dropped element stays (a form's labels, a button's
    // caption), except for the elements whose text is no text to read
    // (style sheets, scripts, SVG, templates...), the library's own list
    KEEP_CONTENT: true,
    WHOLE_DOCUMENT: false,
    RETURN_DOM: false,
    RETURN_DOM_FRAGMENT: false,
  };
}

// Cleans with a given DOMPurify instance. A library that cannot work in this
// document would hand the markup back unchanged; then nothing goes in.
export function cleanSheetMarkup(purify, html) {
  if (!purify || purify.isSupported !== true) throw new Error('czyszczenie treści jest niedostępne');
  return purify.sanitize(String(html ?? ''), sheetCleaningConfig());
}

let purifier = null;

export function loadSanitizer() {
  if (!purifier) {
    purifier = import('dompurify').then((module) => {
      const library = module.default || module;
      return library(window);
    });
    purifier.catch(() => {
      purifier = null;
    });
  }
  return purifier;
}

export async function sanitizeOutsideHtml(html) {
  return cleanSheetMarkup(await loadSanitizer(), html);
}
