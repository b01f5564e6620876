// Prints the bridge's figures in the real program: the time from the start of
// the process to the entry page loaded, and the round trip of a trivial
// command from the page (median and 99th percentile over 1,000 calls).
//   node tests/e2e/bench/bridge.js
import fs from 'node:fs';

import { Kestrio } from '../lib/kestrio.js';

// When the process started, in milliseconds since the epoch.
function processStartMs(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const startTicks = Number(fields[19]);
  const bootSeconds = Number(/^btime (\d+)$/m.exec(fs.readFileSync('/proc/stat', 'utf8'))[1]);
  const ticksPerSecond = 100;
  return bootSeconds * 1000 + (startTicks * 1000) / ticksPerSecond;
}

const k = await Kestrio.start();
try {
  const loaded = await k.execute(() => {
    const nav = performance.getEntriesByType('navigation')[0];
    return performance.timeOrigin + nav.loadEventEnd;
  });
  const startup = loaded - processStartMs(k.pid);

  // The page's clock is coarsened (about a millisecond), so calls are timed in
  // batches of ten and each batch gives its mean as one sample.
  const batch = 10;
  const times = await k.executeAsync(async (size, done) => {
    const call = () => window.__kestrio.call('cmd', 'is_running_as_admin', {});
    for (let i = 0; i < 50; i++) await call();
    const samples = [];
    for (let b = 0; b < 100; b++) {
      const t0 = performance.now();
      for (let i = 0; i < size; i++) await call();
      samples.push((performance.now() - t0) / size);
    }
    done(samples);
  }, batch);
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  console.log(`start to entry page loaded: ${startup.toFixed(0)} ms (process start has 10 ms resolution)`);
  console.log(
    `bridge round trip of is_running_as_admin, ${times.length * batch} calls in batches of ${batch}: ` +
      `median ${at(0.5).toFixed(3)} ms, p99 ${at(0.99).toFixed(3)} ms per call`,
  );
} finally {
  await k.stop();
}
