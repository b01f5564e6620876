// The hand-over from the identity screens to the editor screen. The editor
// module is bundled when it is present; until then a plain placeholder says
// that the examination has started.
// (The glob is a build-time construct: it stays inside the function so that
// the module can be imported where it is not available.)
function editorModule() {
  return import.meta.glob('./editor/editor-screen.js', { eager: true })['./editor/editor-screen.js'];
}

export function mountEditor(root) {
  const editor = editorModule();
  if (editor && typeof editor.mountEditorScreen === 'function') return editor.mountEditorScreen(root);
  const placeholder = document.createElement('div');
  placeholder.id = 'editor-placeholder';
  placeholder.className = 'check-status-macos';
  placeholder.textContent = 'Egzamin rozpoczęty.';
  root.replaceChildren(placeholder);
  return undefined;
}
