// Running helper programs, waiting for conditions, and making sure that every
// process and folder a test file started is gone when its process ends, also
// when a test fails half-way or the run is interrupted.
import { execFile } from 'node:child_process';
import fs from 'node:fs';

const pids = new Set();
const dirs = new Set();

export const track = {
  pid(pid) { if (pid > 1) pids.add(pid); },
  dir(dir) { dirs.add(dir); },
};
export const untrack = {
  pid(pid) { pids.delete(pid); },
  dir(dir) { dirs.delete(dir); },
};

export function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// Ends one process: SIGTERM, then SIGKILL when it is still there after `grace` ms.
export async function stopProcess(pid, grace = 3000) {
  if (!(pid > 1)) return;
  try { process.kill(pid, 'SIGTERM'); } catch { untrack.pid(pid); return; }
  const end = Date.now() + grace;
  while (alive(pid) && Date.now() < end) await sleep(50);
  if (alive(pid)) {
    try { process.kill(pid, 'SIGKILL'); } catch { /* gone meanwhile */ }
  }
  untrack.pid(pid);
}

process.on('exit', () => {
  for (const pid of pids) {
    try { process.kill(pid, 'SIGKILL'); } catch { /* already gone */ }
  }
  for (const dir of dirs) fs.rmSync(dir, { recursive: true, force: true });
});
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.once(signal, () => process.exit(128 + (signal === 'SIGINT' ? 2 : signal === 'SIGTERM' ? 15 : 1)));
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls `condition` (sync or async) until it answers a truthy value; throws `message` after `timeout` ms.
export async function waitFor(condition, timeout, message) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const value = await condition();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() >= end) throw new Error(`${message} (after ${timeout} ms)${last ? `: ${last.message}` : ''}`);
    await sleep(100);
  }
}

// Runs a program to its end: {code, stdout, stderr}. With `check` (the default) a
// non-zero exit is an error.
export function run(command, args, { env = process.env, check = true, input, timeout = 30000 } = {}) {
  return new Promise((resolve, reject) => {
    const child = execFile(command, args, { env, timeout, maxBuffer: 64 * 1024 * 1024 }, (error, stdout, stderr) => {
      const code = error ? (typeof error.code === 'number' ? error.code : -1) : 0;
      if (error && check) {
        reject(new Error(`${command} ${args.join(' ')} failed (${error.code ?? error.signal}): ${stderr || error.message}`));
      } else {
        resolve({ code, stdout, stderr });
      }
    });
    if (input !== undefined) child.stdin.end(input);
    else child.stdin.end();
  });
}
