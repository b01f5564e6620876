// The sheet of the PDF tests: paragraphs mixing every formatting of the toolbar
// with numbered formatted words (each can be found in the PDF), headings, lists
// and long unbroken runs.
const COMMENT = 'style="background: rgb(255, 235, 59); cursor: help;" data-comment="uwaga" title="uwaga"';

// Formatted words are numbered, so that each can be found in the PDF.
function paragraph(n) {
  return `<div>Zgodnie z art. 415 Kodeksu cywilnego, kto z winy swej wyrządził drugiemu szkodę, <b>obowiązany${n} jest do jej naprawienia</b>; `
    + `sąd <i>ocenia${n} przesłanki</i> odpowiedzialności, <b><i>w tym związek przyczynowy</i></b> i WINĘ. `
    + `<u>Podkreślenie${n} obejmuje <b>pogrubienie${n}</b> i <i>kursywę${n}</i> oraz <span ${COMMENT}>komentarz${n}</span> razem${n}</u> `
    + 'Wymagalność roszczenia — świadczenie, żądanie (ŁÓDŹ, Wrocław), wykładnia "celowościowa" w 2025 r. i 37% kwoty.</div>';
}

const LONG_RUNS = [
  `<div>Źródło: https://isap.example.gov.pl/isap.nsf/DocDetails.xsp?id=WDU19640160093&amp;${'parametr=wartosc&amp;'.repeat(14)}koniec oraz dalszy tekst.</div>`,
  `<div>Podpis: ${'.'.repeat(330)}</div>`,
  `<div><b>${'_'.repeat(180)}</b> data</div>`,
  `<ul><li>pozycja z długim ciągiem ${'WMWMWMWMWM'.repeat(9)} na końcu</li></ul>`,
];

// an indentation as the toolbar's indent makes it: 40 px of the 14 px text
export const INDENT_EM = 40 / 14;
const INDENTED = 'strona powodowa wniosła o zasądzenie kwoty wraz z odsetkami ustawowymi za opóźnienie od dnia wniesienia pozwu do dnia zapłaty.';
// a red PNG 12 x 3 pixels, shown 120 x 30
const IMAGE = '<img alt="" width="120" height="30" src="data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAwAAAADCAIAAAAoQXllAAAAEklEQVR4nGO4w8BAEBFWQawiANTBHvGKcKT4AAAAAElFTkSuQmCC">';
export const IMAGE_EM = 120 / 14;

export const SHEET_HTML = [
  '<h1>Kazus pierwszy: stan faktyczny</h1>',
  ...Array.from({ length: 14 }, (_, n) => [
    n % 3 === 0 ? `<h2>Część ${n + 1}: ocena prawna</h2>` : '',
    paragraph(n),
    n === 4 ? '<ul><li>pierwsza przesłanka odpowiedzialności deliktowej</li><li><b>druga przesłanka</b> wraz z uzasadnieniem</li></ul>' : '',
    n === 2 ? `<div>Rysunek: ${IMAGE}</div>` : '',
    n === 5 ? '<ol><li>szkoda majątkowa</li><li>krzywda <i>niemajątkowa</i> i zadośćuczynienie</li></ol>' : '',
    n === 6 ? LONG_RUNS.join('') : '',
    n === 7 ? `<blockquote style="margin: 0px 0px 0px 40px; border: none; padding: 0px;"><div>Wcięty akapit: ${INDENTED}</div></blockquote>` : '',
  ].join('')),
].join('');

