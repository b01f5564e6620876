// Building elements: outside text always goes in as text, never as markup.
export function element(tag, { id, className, text, style } = {}) {
  const node = document.createElement(tag);
  if (id) node.id = id;
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  if (style) Object.assign(node.style, style);
  return node;
}
