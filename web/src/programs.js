// Pure rules of the start-up checks, kept apart from the screen so that they
// run without a browser.

// The examination drive: a mounted removable volume, or a drive letter other
// than C.
export function isExamDrivePath(path) {
  if (typeof path !== 'string') return false;
  if (!/^(\/Volumes\/|\/media\/|\/run\/media\/|[A-Z]:\\)/.test(path)) return false;
  return path[0] !== 'C';
}

const CONSOLE_FRAGMENTS = ['powershell.exe', 'pwsh.exe', 'cmd.exe', 'command prompt', 'wiersz polecenia'];
const CONSOLE_PATTERNS = [/\b(?:cmd|powershell|pwsh)\b/i, /(?:\/c|\/k|-command|-file)\b/i];

export function looksLikeConsole(text) {
  const lower = String(text).toLowerCase();
  if (CONSOLE_FRAGMENTS.some((fragment) => lower.includes(fragment))) return true;
  return CONSOLE_PATTERNS.some((pattern) => pattern.test(lower));
}

function isConsoleWindow(entry) {
  if (entry.exe.toLowerCase().trim() === 'cmd.exe') return true;
  return looksLikeConsole(entry.exe.toLowerCase()) || looksLikeConsole(entry.title.toLowerCase());
}

// The user program windows worth listing: well-formed entries that are not
// console windows.
export function filterUserPrograms(answer) {
  if (!Array.isArray(answer)) return [];
  return answer.filter(
    (entry) =>
      entry !== null &&
      typeof entry === 'object' &&
      typeof entry.pid === 'number' &&
      typeof entry.exe === 'string' &&
      typeof entry.title === 'string' &&
      !isConsoleWindow(entry),
  );
}

export function closablePids(programs) {
  return programs.map((entry) => entry.pid).filter((pid) => Number.isFinite(pid) && pid > 0);
}

export function programLine(entry) {
  return '• PID ' + entry.pid + ' — ' + entry.exe + ' — ' + entry.title;
}

export function displayScaleText(record) {
  const scale = record && record.scale_percent !== undefined && record.scale_percent !== null ? record.scale_percent : '?';
  const dpi = record && record.dpi !== undefined && record.dpi !== null ? record.dpi : '?';
  return 'Skalowanie ekranu (wymagane 100%) - obecnie:  ' + scale + '% (DPI ' + dpi + ')';
}

// With every check passed the continue button is enabled by itself;
// otherwise only while the override box is ticked.
export function continueEnabled(allPassed, overrideTicked) {
  return allPassed || overrideTicked === true;
}
