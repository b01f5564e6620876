// A PDF-sized byte array made in the page and sent to save_pdf_to_app_folder the
// way the finishing screen sends it; the same bytes can be rebuilt here.
export const PDF_SIZE = 10 * 1024 * 1024;

// xorshift32 from `seed`, behind a PDF header; the same text runs in the page and in node.
const GENERATE = `
  const bytes = new Uint8Array(size);
  let x = seed >>> 0;
  for (let i = 0; i < size; i++) {
    x = (x ^ (x << 13)) >>> 0; x = (x ^ (x >>> 17)) >>> 0; x = (x ^ (x << 5)) >>> 0;
    bytes[i] = x & 0xff;
  }
  const header = '%PDF-1.7\\n';
  for (let i = 0; i < header.length && i < size; i++) bytes[i] = header.charCodeAt(i);
  return bytes;`;

export const pdfBytes = (size, seed) => Buffer.from(new Function('size', 'seed', GENERATE)(size, seed));

// Sends the bytes from the page; answers {ok, value | error, ms, listMs}: ms from
// the start of the page's byte list to the host's answer, by which time both
// files are written; listMs the part spent making the list of numbers.
export async function savePdfFromPage(k, fileName, size, seed) {
  return k.executeAsync(`
    const [fileName, size, seed, done] = arguments;
    const bytes = (function (size, seed) { ${GENERATE} })(size, seed);
    const started = performance.now();
    const fileData = Array.from(bytes);
    const listMs = performance.now() - started;
    window.__kestrio.call('cmd', 'save_pdf_to_app_folder', { fileName, fileData }).then(
      (text) => done({ ok: true, value: text === undefined ? undefined : JSON.parse(text), ms: performance.now() - started, listMs }),
      (e) => done({ ok: false, error: e && typeof e.message === 'string' ? e.message : String(e), ms: performance.now() - started, listMs }));`,
  fileName, size, seed);
}
