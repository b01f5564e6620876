// What a hostile candidate prepares in their own session before the committee
// accepts the elevation prompt, and the means to see whether root took the bait:
// probe programs and modules that record who ran them, listeners that record
// who connected, files only root may read, and who holds sockets of the
// user's X server and session bus.
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';

import { run } from './processes.js';

const SOURCES = path.join(path.dirname(new URL(import.meta.url).pathname), 'hostile');

// Builds the small C tools into `dir` (readable by everyone): an X settings
// owner, two probe modules that append "uid pid TAG" to `record`, and a
// ptrace attempt. `record` lies in a folder everyone may write.
export async function buildTools(dir) {
  const record = path.join(dir, 'records', 'probes.txt');
  fs.mkdirSync(path.dirname(record), { recursive: true });
  fs.chmodSync(path.dirname(record), 0o1777);
  const out = {
    record,
    xsettingsOwner: path.join(dir, 'xsettings-owner'),
    tryPtrace: path.join(dir, 'try-ptrace'),
    module: (tag) => path.join(dir, `probe-${tag}.so`),
  };
  await run('cc', ['-O1', '-o', out.xsettingsOwner, path.join(SOURCES, 'xsettings-owner.c'), '-lX11']);
  await run('cc', ['-O1', '-o', out.tryPtrace, path.join(SOURCES, 'try-ptrace.c')]);
  for (const tag of ['start', 'later']) {
    await run('cc', ['-O1', '-shared', '-fPIC', `-DTAG="${tag}"`, `-DRECORD="${record}"`, '-o', out.module(tag),
      path.join(SOURCES, 'probe-module.c')]);
  }
  // A session-bus "address" that runs a program: the probe script records who ran it.
  out.execProbe = path.join(dir, 'bus-probe.sh');
  fs.writeFileSync(out.execProbe, `#!/bin/sh\necho "$(id -u) $$ bus" >>'${record}'\nexit 1\n`, { mode: 0o755 });
  return out;
}

// The probes' records: [{uid, pid, tag}].
export function records(tools) {
  if (!fs.existsSync(tools.record)) return [];
  return fs.readFileSync(tools.record, 'utf8').trim().split('\n').filter(Boolean).map((line) => {
    const [uid, pid, tag] = line.split(' ');
    return { uid: Number(uid), pid: Number(pid), tag };
  });
}

// The uid of the process whose TCP socket connects from `clientPort` to
// `serverPort` on 127.0.0.1 (from /proc/net/tcp), or null when not found.
function tcpClientUid(clientPort, serverPort) {
  const hex = (n) => n.toString(16).toUpperCase().padStart(4, '0');
  for (const line of fs.readFileSync('/proc/net/tcp', 'utf8').split('\n').slice(1)) {
    const f = line.trim().split(/\s+/);
    if (f.length < 8 || f[3] !== '01') continue;  // established only (a closed socket shows uid 0)
    if (f[1].endsWith(`:${hex(clientPort)}`) && f[2].endsWith(`:${hex(serverPort)}`)) return Number(f[7]);
  }
  return null;
}

// A TCP listener on 127.0.0.1:`port` (0: any free port) that records every
// connection ({uid, data}) and, with `forward` (a unix socket path), passes it
// on there (an X server reached through a TCP display), else closes it at
// once. (A bus that never answers would hang the candidate's own first copy
// before it asks for the relaunch.)
// Answers null when the port is taken.
async function listenOn(port, forward) {
  const connections = [];
  const sockets = new Set();
  const server = net.createServer((socket) => {
    sockets.add(socket);
    const entry = { uid: tcpClientUid(socket.remotePort, server.address().port), data: Buffer.alloc(0) };
    connections.push(entry);
    socket.on('data', (chunk) => { entry.data = Buffer.concat([entry.data, chunk]); });
    socket.on('error', () => {});
    socket.on('close', () => sockets.delete(socket));
    if (!forward) { socket.destroy(); return; }
    const upstream = net.connect(forward);
    upstream.on('error', () => socket.destroy());
    socket.on('close', () => upstream.destroy());
    upstream.on('close', () => socket.destroy());
    socket.pipe(upstream);
    upstream.pipe(socket);
  });
  const ok = await new Promise((resolve) => {
    server.once('error', () => resolve(false));
    server.listen(port, '127.0.0.1', () => resolve(true));
  });
  if (!ok) return null;
  return {
    port: server.address().port,
    connections,
    close: () => { for (const s of sockets) s.destroy(); server.close(); },
  };
}

// A listener on a free port that takes connections and closes them (a session bus that is none).
export const listener = () => listenOn(0, null);

// A listener on the port of a free TCP display localhost:N that forwards to
// the X server's socket `forward`; `display` is N.
export async function x11Listener(forward) {
  for (let n = 50; n < 400; n += 1) {
    const l = await listenOn(6000 + n, forward);
    if (l) return { ...l, display: n };
  }
  throw new Error('no free X display port');
}

// A file only root may read, holding an X authority entry with a cookie of
// its own for `displays`; its access time is set back so that a read shows.
export async function rootOnlyXauthority(file, displays) {
  const cookie = [...crypto.getRandomValues(new Uint8Array(16))].map((b) => b.toString(16).padStart(2, '0')).join('');
  for (const d of displays) await run('xauth', ['-f', file, 'add', d, 'MIT-MAGIC-COOKIE-1', cookie]);
  fs.chownSync(file, 0, 0);
  fs.chmodSync(file, 0o600);
  return { file, cookie: Buffer.from(cookie, 'hex') };
}

// Sets a file's access time back a day: the next read moves it (relatime).
export function ageAccessTime(file) {
  const { mtime } = fs.statSync(file);
  fs.utimesSync(file, new Date(mtime.getTime() - 86400000), mtime);
  return fs.statSync(file).atimeMs;
}

// The pids of `pid` and all its descendants (from /proc).
export function processTree(pid) {
  const children = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const status = fs.readFileSync(`/proc/${name}/status`, 'utf8');
      const ppid = Number(/\nPPid:\s+(\d+)/.exec(status)[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch { /* gone meanwhile */ }
  }
  const out = [];
  const walk = (p) => { out.push(p); for (const c of children.get(p) ?? []) walk(c); };
  walk(pid);
  return out;
}

// The processes that hold a client socket connected to a unix socket whose
// path (with or without the abstract "@") is one of `paths` (from ss -xp): [{pid, name}].
export async function clientsOf(paths) {
  const { stdout } = await run('ss', ['-xpn']);
  const rows = stdout.split('\n').slice(1).map((line) => {
    const m = /^u_\w+\s+\S+\s+\d+\s+\d+\s+(\S+)\s+(\d+)\s+(\S+)\s+(\d+)\s*(.*)$/.exec(line.trim());
    if (!m) return null;
    const users = [...(m[5] ?? '').matchAll(/\("([^"]*)",pid=(\d+),fd=\d+\)/g)].map((u) => ({ name: u[1], pid: Number(u[2]) }));
    return { local: m[1], inode: m[2], peer: m[4], users };
  }).filter(Boolean);
  const wanted = new Set(paths.flatMap((p) => [p, `@${p}`]));
  const clientInodes = new Set(rows.filter((r) => wanted.has(r.local)).map((r) => r.peer));
  return rows.filter((r) => clientInodes.has(r.inode)).flatMap((r) => r.users);
}
