// What a candidate can plant on the drive (or in their own folders) before the
// program starts: a link, a pipe. Used as a value of `files` / `k.writeFile`
// ({symlink: target} or {fifo: true}), or with `plant(folder, relative, what)`.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

export const symlink = (target) => ({ symlink: target });
export const fifo = () => ({ fifo: true });
export const isPlanted = (what) => what !== null && typeof what === 'object' && !Buffer.isBuffer(what) &&
  ('symlink' in what || 'fifo' in what);

// Puts `what` at `relative` below `folder` (its folders made as needed).
export function plant(folder, relative, what) {
  const file = path.join(folder, relative);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.rmSync(file, { force: true, recursive: true });
  if (what.symlink !== undefined) fs.symlinkSync(what.symlink, file);
  else execFileSync('mkfifo', ['-m', '0666', file]);
  return file;
}

// The name of today's log (local date, as the program names it): 'sys' or 'user'.
export function logName(kind, date = new Date()) {
  const two = (n) => String(n).padStart(2, '0');
  const day = `${date.getFullYear()}_${two(date.getMonth() + 1)}_${two(date.getDate())}`;
  return `app_log/${kind === 'user' ? 'kestrio_' : 'logi_sys_dev_'}${day}.txt`;
}

// A file only its owner (here: root) may read or write, with a text to look for.
export function rootOnlyFile(file, text = `tajne ${process.pid} ${Date.now()}`) {
  fs.writeFileSync(file, text, { mode: 0o600 });
  fs.chmodSync(file, 0o600);
  return { file, text };
}
