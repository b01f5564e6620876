// The header and the page numbers of the examination PDF read back with every
// character of a Polish identity code and of the page stamp, in the default
// locale and in a Polish one.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, describe, test } from 'node:test';

import { Kestrio } from './lib/kestrio.js';
import { click, reachEditor, setSheet, waitForId } from './page2-helpers.js';
import { MM, pdfWords } from './pdf-words.js';

const CODE = 'ąćęłńóśźż ĄĆĘŁŃÓŚŹŻ';
const SHEET = Array.from({ length: 40 }, (_, i) =>
  `<div>Akapit ${i + 1}: zażółć gęślą jaźń, ŻÓŁTA ŁÓDŹ — sąd ocenia przesłanki odpowiedzialności odszkodowawczej i związek przyczynowy.</div>`).join('');

// The header's words on a page (above the content's top margin) and the page number's (below the bottom one).
const middle = (w) => (w.yMin + w.yMax) / 2;
const headerOf = (page) => page.filter((w) => middle(w) < 13 * MM).map((w) => w.text).join(' ');
const footerOf = (page) => page.filter((w) => middle(w) > 286 * MM).map((w) => w.text).join(' ');

describe('the PDF page headers in the registered font', () => {
  const runs = [];
  after(async () => { for (const k of runs) await k.stop(); });

  // One finished build in a program started with `env`: the content pages'
  // headers and footers, the stamps the page would make in the build's time,
  // the page's locale, and the file.
  async function buildPdf(env) {
    const k = await Kestrio.start({ env });
    runs.push(k);
    await reachEditor(k, CODE);
    await setSheet(k, SHEET, [[0, 0], 0]);
    const from = Date.now();
    await click(k, 'save-pdf-btn');
    await click(k, 'confirm-yes');
    await waitForId(k, 'pdf-preview-iframe', 60000);
    const to = Date.now();
    const [locale, stamps] = await k.execute(
      `const [from, to] = arguments;
       const stamps = [];
       for (let t = Math.floor(from / 1000) * 1000; t <= to; t += 1000) stamps.push(new Date(t).toLocaleString());
       return [Intl.DateTimeFormat().resolvedOptions().locale, stamps];`,
      from,
      to,
    );
    const file = path.join(k.drive, 'praca', `moj-egzamin-${CODE}.pdf`);
    assert.ok(fs.existsSync(file), `${file} is there`);
    const pages = await pdfWords(file);
    const content = pages.slice(0, pages.findIndex((page) => page.some((w) => w.text === 'Logi')));
    return { locale, stamps, content };
  }

  // The program's locale settings: LANG alone (none when null), whatever the test runs with.
  const onlyLang = (lang) => Object.fromEntries([...Object.keys(process.env).filter((name) => /^LC_/.test(name)), 'LC_ALL', 'LANGUAGE']
    .map((name) => [name, null]).concat([['LANG', lang]]));

  for (const [name, lang, locale, shape] of [
    ['the default locale', null, /^en-US$/, /^\d{1,2}\/\d{1,2}\/\d{4}, \d{1,2}:\d{2}:\d{2} [AP]M$/],
    ['a Polish locale (LANG=pl_PL.UTF-8)', 'pl_PL.UTF-8', /^pl-PL$/, /^\d{2}\.\d{2}\.\d{4}, \d{2}:\d{2}:\d{2}$/],
  ]) {
    test(`${name}: every content page's header is the code and the stamp exactly, its number "Strona n"`, async () => {
      const { locale: seen, stamps, content } = await buildPdf(onlyLang(lang));
      assert.match(seen, locale, 'the locale reached the page');
      assert.ok(content.length >= 2, `content pages: ${content.length}`);
      const header = headerOf(content[0]);
      assert.ok(header.startsWith(`${CODE} | `), `the header "${header}"`);
      const stamp = header.slice(CODE.length + 3);
      assert.match(stamp, shape, 'the stamp in the locale\'s format');
      assert.ok(stamps.includes(stamp), `"${stamp}" is a stamp of the build's time (${stamps.join(' / ')})`);
      content.forEach((page, i) => {
        assert.equal(headerOf(page), `${CODE} | ${stamp}`, `page ${i + 1}`);
        assert.equal(footerOf(page), `Strona ${i + 1}`, `page ${i + 1}`);
      });
    });
  }
});
