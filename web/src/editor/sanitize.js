// Markup from outside the page (the clipboard, a backup file on the drive, the
// HTML-source dialog) is cleaned of everything that could run script before it
// goes into the sheet: every script in the page can reach every host command.
// DOMPurify is loaded on demand so that it stays in its own chunk, shared with
// the PDF library.

let purifier = null;

export function loadSanitizer() {
  if (!purifier) {
    purifier = import('dompurify').then((module) => module.default || module);
    purifier.catch(() => {
      purifier = null;
    });
  }
  return purifier;
}

// DOMPurify with its default settings: formatting, styles and data attributes
// stay; script elements, event-handler attributes and script URLs go.
export async function sanitizeOutsideHtml(html) {
  const DOMPurify = await loadSanitizer();
  return DOMPurify.sanitize(String(html ?? ''));
}
