// Pages of the rendered content that show nothing.
//
// The renderer adds a page for whatever it paints below the last page end,
// and it paints the copy's white background down to the copy's bottom: empty
// lines after the last words (an Enter after the last sentence leaves an
// empty block) then make a page that carries only white. So does a run of
// empty lines in the middle of the work that fills a whole page. Such pages
// are found in what is drawn on them, the page's own operators, and taken out
// before the pages get their headers and numbers.
//
// A page shows something when it draws an image or a shading, or text or a
// path in any colour but white: the paper is white, so white fills (the
// backgrounds), white strokes and white text leave it as it was. Anything not understood
// counts as showing something, so a page is taken out only when every mark on
// it is known to leave the paper white.

const WHITE = { g: [1], rg: [1, 1, 1], k: [0, 0, 0, 0] };

// The tokens of a content stream: operands (numbers, names, strings, arrays,
// dictionaries) as {operand}, operators as {operator}. Throws on what it
// cannot read.
export function contentTokens(stream) {
  const tokens = [];
  let at = 0;
  const delimiter = /[\s()<>[\]{}/%]/;
  const skipString = () => {
    // at '(': balanced parentheses, with backslash escapes
    let depth = 0;
    for (; at < stream.length; at += 1) {
      const char = stream[at];
      if (char === '\\') at += 1;
      else if (char === '(') depth += 1;
      else if (char === ')' && (depth -= 1) === 0) {
        at += 1;
        return;
      }
    }
    throw new Error('unterminated string');
  };
  while (at < stream.length) {
    const char = stream[at];
    if (/\s/.test(char)) {
      at += 1;
    } else if (char === '%') {
      while (at < stream.length && stream[at] !== '\n' && stream[at] !== '\r') at += 1;
    } else if (char === '(') {
      const start = at;
      skipString();
      tokens.push({ operand: stream.slice(start, at) });
    } else if (stream.startsWith('<<', at) || stream.startsWith('>>', at) || '[]{}'.includes(char)) {
      const length = '[]{}'.includes(char) ? 1 : 2;
      tokens.push({ operand: stream.slice(at, at + length) });
      at += length;
    } else if (char === '<') {
      const end = stream.indexOf('>', at);
      if (end < 0) throw new Error('unterminated hex string');
      tokens.push({ operand: stream.slice(at, end + 1) });
      at = end + 1;
    } else if (char === ')' || char === '>') {
      throw new Error(`unexpected "${char}"`);
    } else {
      const start = at;
      at += 1;
      while (at < stream.length && !delimiter.test(stream[at])) at += 1;
      const word = stream.slice(start, at);
      if (char === '/' || /^[+-]?(\d+\.?\d*|\.\d+)$/.test(word)) tokens.push({ operand: word });
      else tokens.push({ operator: word });
    }
  }
  return tokens;
}

const isWhite = (space, values) => WHITE[space]?.length === values.length
  && values.every((value, i) => Math.abs(Number(value) - WHITE[space][i]) < 1e-6);

// Whether the operands of a text operator hold a string with a glyph: "()"
// and "<>" draw none.
const drawsGlyphs = (args) => args.some((arg) => (arg.startsWith('(') && arg !== '()')
  || (arg.startsWith('<') && !arg.startsWith('<<') && /[0-9a-f]/i.test(arg)));

// Whether the operators of a page (`lines`, as the document keeps them) leave
// its paper white.
export function pageIsBlank(lines) {
  if (!Array.isArray(lines)) return false;
  let tokens;
  try {
    tokens = contentTokens(lines.join('\n'));
  } catch {
    return false;
  }
  // whether the fill and the stroke colour are white (a page starts in black),
  // and the text mode; a colour of another colour space counts as not white
  let state = { fillWhite: false, strokeWhite: false, textMode: 0 };
  const saved = [];
  let operands = [];
  for (const token of tokens) {
    if ('operand' in token) {
      operands.push(token.operand);
      continue;
    }
    const op = token.operator;
    const args = operands;
    operands = [];
    const fills = !state.fillWhite;
    const strokes = !state.strokeWhite;
    switch (op) {
      case 'q': saved.push({ ...state }); break;
      case 'Q': state = saved.pop() ?? state; break;
      case 'g': case 'rg': case 'k': state.fillWhite = isWhite(op, args); break;
      case 'G': case 'RG': case 'K': state.strokeWhite = isWhite(op.toLowerCase(), args); break;
      case 'cs': case 'sc': case 'scn': state.fillWhite = false; break;
      case 'CS': case 'SC': case 'SCN': state.strokeWhite = false; break;
      case 'Tr': state.textMode = Number(args[0]) || 0; break;
      case 'f': case 'F': case 'f*':
        if (fills) return false;
        break;
      case 'S': case 's':
        if (strokes) return false;
        break;
      case 'B': case 'B*': case 'b': case 'b*':
        if (fills || strokes) return false;
        break;
      case 'Tj': case 'TJ': case "'": case '"': {
        // modes 3 and 7 draw nothing; 1 and 5 only stroke, 2 and 6 both
        const mode = state.textMode % 4;
        const shows = (mode !== 1 && mode !== 3 && fills) || ((mode === 1 || mode === 2) && strokes);
        if (shows && drawsGlyphs(args)) return false;
        break;
      }
      case 'Do': case 'sh': case 'BI':
        return false;
      default:
        break;
    }
  }
  return true;
}

// Takes out the blank pages among the first `count` pages of the document
// (the rendered content), keeping the first page when all of them are blank
// (an empty work still has its page). Answers the number of content pages
// left.
export function dropBlankPages(doc, count = doc.getNumberOfPages()) {
  let left = count;
  for (let page = count; page >= 1; page -= 1) {
    if (left > 1 && pageIsBlank(doc.internal.pages[page])) {
      doc.deletePage(page);
      left -= 1;
    }
  }
  return left;
}
