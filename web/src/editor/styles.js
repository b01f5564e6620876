// The style sheet that the editor screen adds to the document head.
import { ROBOTO_REGULAR_URL } from './fonts.js';

export function editorStyleSheetText(robotoUrl = ROBOTO_REGULAR_URL) {
  return `
@font-face {
  font-family: "Roboto";
  font-weight: 400;
  font-style: normal;
  src: url("${robotoUrl}") format("truetype");
}
.editor-toolbar-fixed {
  position: fixed;
  top: 0;
  left: 0;
  right: 0;
  width: 100%;
  height: 54px;
  box-sizing: border-box;
  background: linear-gradient(to bottom, #e6ebf2, #dfe5ee);
  border-bottom: 1.5px solid #e1e1e1;
  display: flex;
  flex-direction: row;
  align-items: center;
  gap: 7px;
  padding: 0 18px;
  z-index: 10000;
  box-shadow: 0 1px 7px #0002;
  /* on a screen narrower than the toolbar the last items stay reachable */
  overflow-x: auto;
  overflow-y: hidden;
}
.editor-toolbar-fixed > * {
  flex-shrink: 0;
}
.editor-toolbar-fixed button {
  font-size: 1.19em;
  color: #1f2937;
  background: transparent;
  border: none;
  border-radius: 5px;
  padding: 6px 10px;
  cursor: pointer;
  transition: background 0.16s;
}
.editor-toolbar-fixed button svg {
  width: 22px !important;
  height: 22px !important;
  pointer-events: none;
}
.editor-toolbar-fixed button:hover {
  background: #cfd8e6;
}
/* a toolbar wider than the screen scrolls, and its scroll bar stays in sight */
.editor-toolbar-fixed::-webkit-scrollbar {
  height: 8px;
}
.editor-toolbar-fixed::-webkit-scrollbar-track {
  background: #d3dae4;
}
.editor-toolbar-fixed::-webkit-scrollbar-thumb {
  background: #8793a6;
  border-radius: 4px;
}
/* the 25 items need about 1,420 px; narrower screens get slimmer buttons */
@media (max-width: 1440px) {
  .editor-toolbar-fixed button {
    padding: 6px 4px;
  }
}
/* and from 1279 px down to the 1024 px of many examination rooms' screens,
   tighter spacing, so that every item stays on the screen */
@media (max-width: 1279px) {
  .editor-toolbar-fixed {
    gap: 2px;
    padding: 0 6px;
  }
  .editor-toolbar-fixed button {
    padding: 6px 3px;
  }
  .editor-toolbar-fixed > :not(#toolbar-clock) {
    margin-left: 0 !important;
    margin-right: 0 !important;
  }
  .editor-toolbar-fixed > #header-select,
  .editor-toolbar-fixed > #clear-format-btn,
  .editor-toolbar-fixed > #wc-btn,
  .editor-toolbar-fixed > #save-pdf-btn {
    margin-left: 4px !important;
  }
}
#editor-root {
  display: flex;
  flex-direction: column;
  justify-content: center;
  align-items: flex-start;
  min-height: 90vh;
  width: 100%;
  overflow-y: auto;
  background: #eceff3;
  position: relative;
}
#editor-container {
  width: 210mm;
  padding: 12mm 12mm 10mm 12mm;
  box-sizing: border-box;
  margin: 80px auto 40px auto;
  position: relative;
  background-color: #fff;
  border: 1px solid #ccc;
  box-shadow: 0 2px 12px rgba(0,0,0,0.1);
  min-height: calc(100vh - 200px);
  font-family: Arial, sans-serif;
  font-size: 14px;
  line-height: 1.6;
  outline: none;
  white-space: normal;
  overflow-wrap: break-word;
  word-break: break-word;
  /* A box of its own: whatever the sheet's content draws (a fixed position,
     a z-index, a shadow, a negative margin) is clipped to the sheet and lies
     in the sheet's layer, under the toolbar, the dialogs and the warnings. */
  contain: paint;
  isolation: isolate;
}
#editor-container ol,
#editor-container ul {
  margin: 0 0 0 18px;
  padding-left: 18px;
}
#editor-container li {
  margin-left: 0;
}
#calc-modal {
  position: fixed;
  left: 50%;
  top: 50%;
  transform: translate(-50%, -50%);
  z-index: 20005;
  background: rgba(0,0,0,0.25);
  padding: 10px;
  border-radius: 8px;
}
/* Under a dialog or an overlay the calculator takes no input; it lies above
   their layers and would hide their questions and buttons, so it waits unseen,
   its fields kept, until they close. */
#calc-modal[inert] {
  visibility: hidden;
}
#calc-modal .calc-inner {
  background: #fff;
  padding: 14px;
  border-radius: 8px;
  min-width: 360px;
  display: flex;
  flex-direction: column;
  gap: 8px;
}
#calc-modal .calc-row {
  display: flex;
  align-items: center;
  gap: 8px;
}
#calc-modal input.calc-number {
  width: 120px;
  padding: 8px 10px;
  border-radius: 6px;
  border: 1px solid #ddd;
}
#calc-modal select {
  padding: 8px 10px;
  border-radius: 6px;
  border: 1px solid #ddd;
}
#calc-modal button {
  padding: 8px 12px;
  border-radius: 6px;
  border: none;
  color: #fff;
  background: #1976d2;
  cursor: pointer;
}
#calc-modal #calc-close {
  margin-left: 8px;
  background: #eee;
  color: #111;
}
#custom-context-menu {
  position: fixed;
  background: #fff;
  border: 1px solid #ccc;
  border-radius: 4px;
  box-shadow: 0 2px 8px rgba(0,0,0,0.15);
  z-index: 20000;
  min-width: 180px;
  padding: 4px 0;
  font-size: 14px;
  color: #333;
}
#custom-context-menu .context-menu-item {
  padding: 8px 12px;
  cursor: pointer;
  user-select: none;
  -webkit-user-select: none;
  transition: background 0.15s;
}
#custom-context-menu .context-menu-item:hover {
  background: #f5f5f5;
}
`;
}

export function addEditorStyleSheet() {
  const style = document.createElement('style');
  style.id = 'kes-editor-styles';
  style.textContent = editorStyleSheetText();
  document.head.appendChild(style);
  return style;
}
