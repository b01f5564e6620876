// Single-colour toolbar drawings, built as SVG elements (no markup strings).

const SVG_NS = 'http://www.w3.org/2000/svg';

// Each icon: a list of [element, attributes] drawn with the current text colour.
const ICONS = {
  save: [
    ['path', { d: 'M5 3h11l3 3v15H5z' }],
    ['path', { d: 'M8 3v5h7V3' }],
    ['rect', { x: '8', y: '13', width: '8', height: '6' }],
  ],
  calculator: [
    ['rect', { x: '5', y: '2', width: '14', height: '20', rx: '2' }],
    ['rect', { x: '8', y: '5', width: '8', height: '4' }],
    ['path', { d: 'M8 13h0M12 13h0M16 13h0M8 17h0M12 17h0M16 17h0', 'stroke-width': '2.6', 'stroke-linecap': 'round' }],
  ],
  undo: [
    ['path', { d: 'M9 14L4 9l5-5' }],
    ['path', { d: 'M4 9h10a6 6 0 0 1 0 12h-3' }],
  ],
  redo: [
    ['path', { d: 'M15 14l5-5-5-5' }],
    ['path', { d: 'M20 9H10a6 6 0 0 0 0 12h3' }],
  ],
  orderedList: [
    ['path', { d: 'M10 6h11M10 12h11M10 18h11' }],
    ['path', { d: 'M4 4h1v4M4 8h2M4 11h2l-2 3h2M4 17h2v4H4M4 19h2' }],
  ],
  unorderedList: [
    ['path', { d: 'M9 6h12M9 12h12M9 18h12' }],
    ['circle', { cx: '4.5', cy: '6', r: '1.2' }],
    ['circle', { cx: '4.5', cy: '12', r: '1.2' }],
    ['circle', { cx: '4.5', cy: '18', r: '1.2' }],
  ],
  outdent: [
    ['path', { d: 'M3 4h18M11 9h10M11 15h10M3 20h18' }],
    ['path', { d: 'M7 9l-3 3 3 3' }],
  ],
  indent: [
    ['path', { d: 'M3 4h18M11 9h10M11 15h10M3 20h18' }],
    ['path', { d: 'M4 9l3 3-3 3' }],
  ],
  alignLeft: [['path', { d: 'M3 6h18M3 12h11M3 18h14' }]],
  alignCenter: [['path', { d: 'M3 6h18M7 12h10M5 18h14' }]],
  alignRight: [['path', { d: 'M3 6h18M10 12h11M7 18h14' }]],
  alignJustify: [['path', { d: 'M3 6h18M3 12h18M3 18h18' }]],
  clearFormat: [
    ['path', { d: 'M6 5h12M12 5l-3 14' }],
    ['path', { d: 'M15 14l6 6M21 14l-6 6' }],
  ],
  leaveRoom: [
    ['path', { d: 'M13 3H5v18h8' }],
    ['path', { d: 'M10 12h11M17 8l4 4-4 4' }],
  ],
  leaveStation: [
    ['rect', { x: '3', y: '4', width: '12', height: '9', rx: '1' }],
    ['path', { d: 'M6 17h6M9 13v4' }],
    ['circle', { cx: '19', cy: '7', r: '2' }],
    ['path', { d: 'M19 9v6l-2 5M19 15l2 5M17 12h4' }],
  ],
  document: [
    ['path', { d: 'M6 2h9l5 5v15H6z' }],
    ['path', { d: 'M14 2v6h6M9 13h8M9 17h8' }],
  ],
};

export function makeIcon(name) {
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('width', '22');
  svg.setAttribute('height', '22');
  svg.setAttribute('fill', 'none');
  svg.setAttribute('stroke', 'currentColor');
  svg.setAttribute('stroke-width', '1.8');
  svg.setAttribute('stroke-linejoin', 'round');
  svg.setAttribute('aria-hidden', 'true');
  for (const [tag, attributes] of ICONS[name] || []) {
    const part = document.createElementNS(SVG_NS, tag);
    for (const [key, value] of Object.entries(attributes)) part.setAttribute(key, value);
    svg.appendChild(part);
  }
  return svg;
}
