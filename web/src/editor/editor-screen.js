// The editor screen: built once into the page's root element when the
// candidate has confirmed the code, and kept until the program ends.
import { startAutoBackups } from '../services.js';
import { enableActiveWindowMonitoring } from '../monitor.js';
import { listenForBlockedApps } from '../blocked-apps.js';
import { wireFinishButton } from '../finish.js';
import { registerSecretExitKey } from '../secret-exit.js';
import { switchExamMode } from './exam-mode.js';
import { SHEET_ID, saveEditorSelection, keepSelectionInSheet } from './selection.js';
import {
  buildToolbar,
  wireToolbarButtons,
  wireToolbarState,
  wireUndoRedo,
  wireShortcutKeys,
  wireClearFormatting,
  wireHeadingSelect,
} from './toolbar.js';
import { applyIndent, wireTabKey } from './indent.js';
import { wirePaste, wireDrop } from './paste.js';
import { buildContextMenu, buildCommentModal, wireContextMenu, wireCommentDialog } from './comments.js';
import { buildHtmlSourceModal, wireHtmlSourceDialog } from './html-source.js';
import { wireMenuKey } from './menu-key.js';
import { startToolbarClock } from './clock.js';
import { buildZoomControls, wireZoom } from './zoom.js';
import { wireCalculatorButton } from './calculator.js';
import { startPowerDriveWatch, wireAwayButtons } from './supervision.js';
import { reloadBackupList, wireManualCopy, wireRestoreSelect } from './backup-controls.js';
import { addEditorStyleSheet } from './styles.js';
import { loadSanitizer } from './sanitize.js';

export { switchExamMode } from './exam-mode.js';
export { showEditorToast } from './toast.js';
export { saveEditorSelection, restoreEditorSelection, insertTextAtSelection } from './selection.js';
export { refreshToolbarState } from './toolbar.js';

function buildScreen() {
  const screen = document.createElement('div');
  screen.className = 'editor-fullscreen-bg';
  screen.appendChild(buildToolbar());
  screen.appendChild(buildZoomControls());
  const root = document.createElement('div');
  root.id = 'editor-root';
  const sheet = document.createElement('div');
  sheet.id = SHEET_ID;
  sheet.setAttribute('contenteditable', 'true');
  root.appendChild(sheet);
  screen.appendChild(root);
  screen.appendChild(buildContextMenu());
  screen.appendChild(buildHtmlSourceModal());
  screen.appendChild(buildCommentModal());
  return screen;
}

// This engine puts the caret into the nearest editable text when the grey
// background around the sheet is pressed; a press there leaves the sheet
// instead, so the focus can be outside it (the secret exit works only then).
function isBackground(target) {
  if (target === document.body || target === document.documentElement) return true;
  if (target.id === 'app' || target.id === 'editor-root' || target.id === 'zoom-floating-controls') return true;
  return !!target.classList && (target.classList.contains('editor-fullscreen-bg') || target.classList.contains('editor-toolbar'));
}

function wireBackgroundPress() {
  document.addEventListener(
    'mousedown',
    (event) => {
      if (event.button !== 0 || !isBackground(event.target)) return;
      event.preventDefault();
      const focused = document.activeElement;
      if (focused && focused !== document.body && typeof focused.blur === 'function') focused.blur();
    },
    true,
  );
}

// The kept selection follows the selection the candidate sees: mouse-up and
// key-up in the sheet, and every change of the selection that lies inside it
// (a drag that ends over the margin sends its mouse-up elsewhere).
function wireSelectionKeeping(sheet) {
  sheet.addEventListener('mouseup', saveEditorSelection, true);
  sheet.addEventListener('keyup', saveEditorSelection, true);
  document.addEventListener('selectionchange', keepSelectionInSheet);
}

export function mountEditorScreen(rootElement) {
  const screen = buildScreen();
  rootElement.replaceChildren(screen);
  const sheet = document.getElementById(SHEET_ID);
  const toolbar = screen.querySelector('.editor-toolbar');

  switchExamMode(true);
  enableActiveWindowMonitoring();

  wireMenuKey();
  wireContextMenu(sheet);
  wireHtmlSourceDialog();
  wireCommentDialog();
  startToolbarClock();
  wireZoom();
  wireManualCopy();
  wireUndoRedo();
  wireShortcutKeys();
  wireCalculatorButton();
  startPowerDriveWatch().catch((error) => console.warn('power/drive watch', error));
  wireSelectionKeeping(sheet);
  wireBackgroundPress();
  wirePaste(sheet);
  wireDrop(sheet);
  wireToolbarState(sheet);
  wireToolbarButtons(toolbar, { applyIndent });
  wireClearFormatting();
  wireHeadingSelect();
  wireTabKey(sheet);
  wireAwayButtons();
  wireFinishButton();

  startAutoBackups('#editor-container');
  listenForBlockedApps();

  reloadBackupList();
  wireRestoreSelect();
  registerSecretExitKey();

  addEditorStyleSheet();
  loadSanitizer().catch(() => {});
}
