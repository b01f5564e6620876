// A real exFAT volume, the kind of stick a committee prepares: a file-backed
// loop device formatted with mkfs.exfat and mounted with exfat-fuse (fuseblk)
// the way a desktop mounts it for its user: owned by the user (uid/gid), run
// bits kept (umask 022), nosuid,nodev, under /media/<user>/<LABEL> (Debian's
// udisks2) or /run/media/<user>/<LABEL> (others).
//
//   const volume = await ExfatVolume.create({
//     owner: { name, uid, gid },   // the desktop user (default root: { name: 'root', uid: 0, gid: 0 })
//     label: 'KESTRIO',            // the volume label and the mount folder's name (default KES + 5 random hex digits)
//     mediaRoot: '/media',         // or '/run/media'
//     size: 64 * 1024 * 1024,      // bytes
//     inside: user.runAsRoot.bind(user),  // runs mount/umount in another mount namespace (DesktopUser's);
//                                         // default: this process's namespace (lib/processes.js run)
//   });
//   volume.device       // "/dev/loopN"
//   volume.mountPoint   // "/media/<user>/<LABEL>"
//   volume.serial       // the volume's serial as blkid reads it ("1234-ABCD")
//   volume.daemonPid    // the file-system process (mount.exfat-fuse)
//   volume.here(rel)    // the path through which this process reaches `rel` on the volume, also when
//                       // it is mounted in another namespace (through the file-system process's root)
//   await volume.pull('torn')   // the stick torn out: the file-system process killed (the cache of its
//                               // files dropped first, but for what processes have mapped); the mount stays
//                               // and every access to it fails at once (ENOTCONN)
//   await volume.pull('eject')  // the desktop's "eject": a lazy unmount (umount -l); the mount point is an
//                               // empty folder again; files open on the volume keep working until closed
//   await volume.remove()       // unmounts, ends the file-system process, detaches the loop device and
//                               // removes the image and the mount folder; also done when the test
//                               // process exits (a failed test, an interrupted run)
//
// The mounts live in the namespace of `inside`; this process keeps a handle on
// that namespace, so it can still unmount there after the namespace's own
// processes have ended. Needs root, exfatprogs, exfat-fuse and util-linux.
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { alive, run, sleep, waitFor } from './processes.js';

const live = new Set();

// Every regular file in `dir` and its folders.
function filesUnder(dir) {
  return fs.readdirSync(dir, { withFileTypes: true, recursive: true })
    .filter((entry) => entry.isFile())
    .map((entry) => path.join(entry.parentPath ?? entry.path, entry.name));
}

// What is left of each volume goes when the process ends, however it ends.
process.on('exit', () => {
  for (const volume of live) volume.removeNow();
});

const quiet = (command, args) => {
  try {
    execFileSync(command, args, { stdio: 'ignore', timeout: 10000 });
    return true;
  } catch {
    return false;
  }
};

// The pid of the mount.exfat-fuse process serving `device` on `mountPoint`, or 0.
function daemonOf(device, mountPoint) {
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let argv;
    try {
      argv = fs.readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0');
    } catch {
      continue;
    }
    if (path.basename(argv[0]).startsWith('mount.exfat') && argv.includes(device) && argv.includes(mountPoint)) return Number(name);
  }
  return 0;
}

export class ExfatVolume {
  static async create(options = {}) {
    const volume = new ExfatVolume();
    live.add(volume);
    try {
      await volume.#create(options);
    } catch (error) {
      await volume.remove();
      throw error;
    }
    return volume;
  }

  device = '';
  mountPoint = '';
  serial = '';
  label = '';
  daemonPid = 0;
  #dir = '';          // holds the image
  #made = [];         // the folders this volume made, outermost first
  #nsFd = -1;         // the mount namespace the volume is mounted in
  #inside = run;
  #mounted = false;

  async #create({ owner = { name: 'root', uid: 0, gid: 0 }, label, mediaRoot = '/media', size = 64 * 1024 * 1024, inside = run }) {
    this.#inside = inside;
    this.label = label ?? `KES${crypto.randomBytes(3).toString('hex').slice(0, 5).toUpperCase()}`;
    this.#dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrio-exfat-'));
    const image = path.join(this.#dir, 'stick.img');
    fs.writeFileSync(image, '');
    fs.truncateSync(image, size);
    await run('mkfs.exfat', ['-L', this.label, image]);
    this.device = (await run('losetup', ['--find', '--show', image])).stdout.trim();
    this.serial = (await run('blkid', ['-p', '-o', 'value', '-s', 'UUID', this.device])).stdout.trim();

    // The desktop's folder of the user's volumes: root's, which the user may enter.
    const ownerDir = path.join(mediaRoot, owner.name);
    const first = fs.mkdirSync(ownerDir, { recursive: true, mode: 0o750 });
    if (first) {
      for (let dir = ownerDir; dir.length >= first.length; dir = path.dirname(dir)) this.#made.unshift(dir);
    }
    fs.chownSync(ownerDir, 0, owner.gid);
    fs.chmodSync(ownerDir, 0o750);
    this.mountPoint = path.join(ownerDir, this.label);
    fs.mkdirSync(this.mountPoint);
    this.#made.push(this.mountPoint);

    await inside('mount.exfat-fuse', ['-o', `nosuid,nodev,uid=${owner.uid},gid=${owner.gid},umask=0022`,
      this.device, this.mountPoint]);
    this.#mounted = true;
    this.daemonPid = await waitFor(() => daemonOf(this.device, this.mountPoint), 10000, 'mount.exfat-fuse did not stay');
    this.#nsFd = fs.openSync(`/proc/${this.daemonPid}/ns/mnt`, 'r');
  }

  here(relative = '') {
    return path.join(`/proc/${this.daemonPid}/root`, this.mountPoint, relative);
  }

  // A path of this process that names the volume's mount namespace (for nsenter).
  get #ns() { return `/proc/${process.pid}/fd/${this.#nsFd}`; }

  // Pulls the stick: 'torn' (the file-system process killed) or 'eject' (a lazy unmount).
  async pull(how) {
    if (how === 'torn') {
      // What the kernel still holds of the stick's files is all a program
      // running from it can read once it is gone: here only what some process
      // has mapped, as after memory ran short.
      for (const file of filesUnder(this.here())) await run('dd', [`if=${file}`, 'iflag=nocache', 'count=0', 'status=none']);
      process.kill(this.daemonPid, 'SIGKILL');
      await waitFor(() => !alive(this.daemonPid), 10000, 'mount.exfat-fuse did not end');
    } else if (how === 'eject') {
      await this.#inside('umount', ['-l', this.mountPoint]);
      this.#mounted = false;
    } else {
      throw new Error(`no such way to pull a stick: ${how}`);
    }
  }

  // Detaches everything now (synchronously; what remove() and the exit do).
  removeNow() {
    if (this.#nsFd >= 0) {
      if (this.#mounted) quiet('nsenter', [`--mount=${this.#ns}`, '--', 'umount', '-l', this.mountPoint]);
      fs.closeSync(this.#nsFd);
      this.#nsFd = -1;
    }
    this.#mounted = false;
    if (this.daemonPid && alive(this.daemonPid)) {
      try { process.kill(this.daemonPid, 'SIGKILL'); } catch { /* gone meanwhile */ }
    }
    // A device still held (a lazy unmount with open files) is detached when it is let go.
    if (this.device) quiet('losetup', ['-d', this.device]);
    this.device = '';
    // The folders this volume made, innermost first, while no other volume's are in them.
    while (this.#made.length) {
      try { fs.rmdirSync(this.#made.pop()); } catch { break; }
    }
    this.#made = [];
    if (this.#dir) fs.rmSync(this.#dir, { recursive: true, force: true });
    this.#dir = '';
    live.delete(this);
  }

  async remove() {
    this.removeNow();
    await sleep(0);
  }
}
