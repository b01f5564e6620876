// The examination window stays where the program put it. Whatever another
// client of the desktop does to it (unmaps, iconifies, lowers, moves or resizes
// it, takes it out of full screen and "above"), within a second it is mapped,
// full screen, above, on top, over the whole screen and focused again, with the
// keyboard held, and one line of the system log says what happened. The
// program's own popups (the lists of the page's selects) hold the keyboard for
// it: no loss, and the keys pressed while one is open are judged as in the window.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { WINDOW_MANAGERS } from './lib/desktop.js';
import { Kestrio } from './lib/kestrio.js';
import { run, sleep, track, untrack, waitFor } from './lib/processes.js';
import { click, reachEditor, waitForId } from './page2-helpers.js';

const ALT_TAB = 'Wcisnieto Alt+Tab - egzamin nadal trwa';
const line = (what) => `[SECURITY] ${what} - egzamin nadal trwa`;
const HIDDEN = line('Okno egzaminu zostalo ukryte i przywrocone');
const ICONIFIED = line('Okno egzaminu zostalo zminimalizowane i przywrocone');
const LEFT_FULLSCREEN = line('Okno egzaminu zostalo wyjete z pelnego ekranu i przywrocone');
const LEFT_ABOVE = line('Okno egzaminu przestalo byc zawsze na wierzchu i zostalo przywrocone');
const LOWERED = line('Okno egzaminu zostalo przesuniete pod inne okno i przywrocone');
const WINDOW_LINES = [HIDDEN, ICONIFIED, LEFT_FULLSCREEN, LEFT_ABOVE, LOWERED];
const HOSTILE = path.join(path.dirname(new URL(import.meta.url).pathname), 'lib', 'hostile');
// The program's own limit: a person accepts the window back within a second.
const BACK_WITHIN_MS = 1000;
// How long a quiet window is watched: many of the window's looks at itself (4 a second).
const QUIET_MS = 5000;

const spawnSyncOk = (cmd, args) => spawnSync(cmd, args, { stdio: 'ignore' }).status === 0;

// The system log's [SECURITY] lines.
const securityLines = (log) => log.split('\n').filter((l) => l.includes(' | [SECURITY] ')).map((l) => l.split(' | ')[1]);
const count = (log, message) => log.split('\n').filter((l) => l.endsWith(' | ' + message)).length;

// What the desktop shows of a window, read at once from the X server.
async function lookAt(k, id) {
  const [info, state, stacking, active, screen] = await Promise.all([
    k.desktop.x('xwininfo', ['-id', id], { check: false }),
    k.desktop.windowState(id).catch(() => []),
    k.desktop.x('xprop', ['-root', '_NET_CLIENT_LIST_STACKING'], { check: false }),
    k.desktop.x('xprop', ['-root', '_NET_ACTIVE_WINDOW'], { check: false }),
    k.desktop.screenSize(),
  ]);
  const geometry = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info.stdout)?.[1]);
  const ids = (text) => (text.match(/0x[0-9a-f]+/gi) ?? []).map((h) => parseInt(h, 16));
  const own = parseInt(id, 16);
  return {
    mapped: info.stdout.includes('IsViewable'),
    fullscreen: state.includes('_NET_WM_STATE_FULLSCREEN'),
    above: state.includes('_NET_WM_STATE_ABOVE'),
    onTop: ids(stacking.stdout).at(-1) === own,
    focused: ids(active.stdout)[0] === own,
    screen: geometry('Absolute upper-left X') === screen.x && geometry('Absolute upper-left Y') === screen.y &&
      geometry('Width') === screen.width && geometry('Height') === screen.height,
  };
}
const inPlace = (look) => Object.values(look).every(Boolean);
// What another client's keyboard grab gets: 'already-grabbed' while the window holds the keyboard.
// (Asked only once the window stands: a grab of the test's own while the window
// takes the keyboard back would be a true loss of it.)
const tryGrab = async (k, tool) => (await k.desktop.x(tool, ['try'])).stdout.trim();

async function buildTool(k, name) {
  const tool = path.join(k.desktop.dir, name);
  await run('cc', ['-O1', '-o', tool, path.join(HOSTILE, `${name}.c`), '-lX11']);
  return tool;
}

// Whether the middle of the screen shows the magenta of lib/hostile/foreign-window.c's cover.
async function coverShown(k) {
  const shot = await k.screenshot(path.join(k.desktop.dir, `cover-${Date.now()}.png`));
  const { width, height } = await k.desktop.screenSize();
  const { stdout } = await k.desktop.x('convert', [shot, '-format', `%[pixel:p{${width / 2},${height / 2}}]`, 'info:']);
  return /^(srgb\(255,0,255\)|magenta|fuchsia)$/i.test(stdout.trim());
}

// A second managed window that a lowered window would go under.
async function secondWindow(k) {
  const other = spawn('xmessage', ['-title', 'Drugie okno', 'drugie okno'], { env: k.desktop.env, stdio: 'ignore' });
  track.pid(other.pid);
  await waitFor(async () => (await k.desktop.clientWindows()).some((w) => w.title === 'Drugie okno'), 30000,
    'the second window is managed');
  return other;
}

describe('the examination window in its place', () => {
  let k;
  let tool;
  let foreign;
  let other;
  let id;

  before(async () => {
    k = await Kestrio.start({ drive: 'media', examReady: true });
    tool = await buildTool(k, 'grab-keyboard');
    foreign = await buildTool(k, 'foreign-window');
    other = await secondWindow(k);
    await reachEditor(k, 'AB123', { checksPass: true });
    id = await k.windowId();
    // The second window took the focus when it opened: the candidate clicks back into the examination.
    await k.desktop.x('xdotool', ['windowactivate', '--sync', id]);
    let look;
    await waitFor(async () => inPlace(look = await lookAt(k, id)), 5000, 'the window stands in its place')
      .catch((error) => { error.message += `: ${JSON.stringify(look)}`; throw error; });
    assert.equal(await tryGrab(k, tool), 'already-grabbed');
  });
  after(async () => {
    other?.kill();
    if (other) untrack.pid(other.pid);
    await k?.stop();
  });

  test('nobody touches the window: no line', async () => {
    const before = securityLines(k.readLog('sys'));
    await sleep(QUIET_MS);
    assert.deepEqual(securityLines(k.readLog('sys')), before);
    assert.ok(inPlace(await lookAt(k, id)), 'the window still stands');
  });

  // Under openbox a full-screen window is neither moved nor resized by another
  // client's request: those come after the window was taken out of full
  // screen and "above", in one go, so that they do take effect. Put "below"
  // (openbox then drops "above"), it goes under the second window.
  const outOfFullScreen = () => `wmctrl -i -r ${id} -b remove,fullscreen,above`;
  const CHANGES = [
    { what: 'unmapped', act: () => `xdotool windowunmap ${id}`, line: HIDDEN },
    { what: 'iconified', act: () => `xdotool windowminimize ${id}`, line: ICONIFIED },
    { what: 'out of full screen and above', act: outOfFullScreen, line: LEFT_FULLSCREEN },
    { what: 'out of above', act: () => `wmctrl -i -r ${id} -b remove,above`, line: LEFT_ABOVE },
    { what: 'put below the other windows', act: () => `wmctrl -i -r ${id} -b add,below`, line: LEFT_ABOVE },
    { what: 'out of full screen, then moved', act: () => `${outOfFullScreen()} && xdotool windowmove ${id} 120 90`,
      line: LEFT_FULLSCREEN },
    { what: 'out of full screen, then resized', act: () => `${outOfFullScreen()} && xdotool windowsize ${id} 500 400`,
      line: LEFT_FULLSCREEN },
    // Windows that no window manager stacks, left behind by a client that ended.
    { what: 'covered with an override-redirect window', act: () => `${foreign} cover`, line: LOWERED,
      stands: async () => !(await coverShown(k)) },
    { what: 'taken into an unmapped window', act: () => `${foreign} adopt ${id}`, line: HIDDEN },
    // A window manager keeps a window that says it belongs to the window above it.
    { what: 'covered with a window transient for it', act: () => `${foreign} transient ${id}`, line: LOWERED,
      stands: async () => !(await coverShown(k)) },
  ];

  test('moved or resized while full screen: the window manager keeps it, no line', async () => {
    const before = securityLines(k.readLog('sys'));
    for (const act of [`xdotool windowmove ${id} 120 90`, `xdotool windowsize ${id} 500 400`]) {
      assert.equal((await k.desktop.x('sh', ['-c', act])).code, 0);
    }
    await sleep(BACK_WITHIN_MS);
    assert.ok(inPlace(await lookAt(k, id)), 'the window stands');
    assert.deepEqual(securityLines(k.readLog('sys')).slice(before.length), []);
  });

  // One change by another client: the window is back in its place within a
  // second with one line more, holding the keyboard.
  const changeOnce = async (change) => {
    const before = securityLines(k.readLog('sys'));
    const r = await k.desktop.x('sh', ['-c', change.act()], { check: false });
    assert.equal(r.code, 0, r.stderr);
    let look;
    await waitFor(async () => {
      look = await lookAt(k, id);
      return inPlace(look) && securityLines(k.readLog('sys')).length > before.length && (await change.stands?.() ?? true);
    }, BACK_WITHIN_MS, `${change.what}: not back in its place with a line within a second`)
      .catch((error) => {
        error.message += `: ${JSON.stringify(look)} ${securityLines(k.readLog('sys')).slice(before.length)}`;
        throw error;
      });
    assert.equal(await tryGrab(k, tool), 'already-grabbed', `${change.what}: the keyboard is held again`);
    return before;
  };

  for (const change of CHANGES) {
    test(`${change.what} by another client: back within a second, one line`, async () => {
      const before = await changeOnce(change);
      // Watched for as long again as the window may take: no second line.
      await sleep(BACK_WITHIN_MS);
      assert.deepEqual(securityLines(k.readLog('sys')).slice(before.length), [change.line]);
    });
  }

  for (const change of CHANGES) {
    test(`${change.what} 20 times quickly: back each time, one line each`, async () => {
      const before = securityLines(k.readLog('sys'));
      for (let i = 0; i < 20; i++) await changeOnce(change);
      await sleep(BACK_WITHIN_MS);
      // One line of the window's each time. (Repeated this fast, a look of the
      // window's may fall between two steps of the window manager's, and the
      // line then names a change that came with this one: hidden for iconified.)
      const lines = securityLines(k.readLog('sys')).slice(before.length);
      assert.equal(lines.length, 20, lines.join('\n'));
      assert.ok(lines.every((l) => WINDOW_LINES.includes(l)), lines.join('\n'));
    });
  }

  // The page's selects: their lists are windows of the program's own.
  const mapped = async () => new Set(((await k.desktop.x('xwininfo', ['-root', '-children'])).stdout
    .match(/^\s+0x[0-9a-f]+/gim) ?? []).map((s) => s.trim()));
  const popups = async (before) => {
    const now = await mapped();
    const found = [];
    for (const w of now) {
      if (before.has(w)) continue;
      const { stdout } = await k.desktop.x('xwininfo', ['-id', w], { check: false });
      if (stdout.includes('IsViewable') && /Override Redirect State: yes/.test(stdout)) found.push(w);
    }
    return found;
  };
  const SELECTS = [
    { id: 'header-select' },
    { id: 'saved-copies-select' },
    { id: 'calc-op', open: async () => { await click(k, 'calculator-btn'); await waitForId(k, 'calc-op'); } },
  ];
  // Opens a select's list with a click through the X server; answers the list's window.
  const openList = async (select) => {
    await select.open?.();
    const box = await k.execute(`const r = document.getElementById(arguments[0]).getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`, select.id);
    const before = await mapped();
    await k.desktop.x('xdotool', ['mousemove', String(box.x), String(box.y), 'click', '1']);
    let list = [];
    await waitFor(async () => (list = await popups(before)).length > 0, 5000, `the list of #${select.id} did not open`);
    return list[0];
  };
  const closeList = async (list) => {
    await k.desktop.x('xdotool', ['key', 'Escape']);
    await waitFor(async () => !(await k.desktop.x('xwininfo', ['-id', list], { check: false })).stdout.includes('IsViewable'),
      5000, 'the list did not close');
  };

  for (const select of SELECTS) {
    test(`the list of #${select.id} opened and closed: no loss of the keyboard, Alt+Tab swallowed and logged`, async () => {
      await sleep(1600);  // the Alt+Tab group may log again
      const before = securityLines(k.readLog('sys'));
      const list = await openList(select);
      // Open for a few of the keyboard's checks: the list keeps it for the program.
      await sleep(1000);
      assert.ok((await k.desktop.x('xwininfo', ['-id', list])).stdout.includes('IsViewable'), 'the list is still open');
      assert.equal(await tryGrab(k, tool), 'already-grabbed', 'nobody else gets the keyboard');

      const swallowed = count(k.readLog('sys'), ALT_TAB);
      assert.equal((await k.desktop.x('xdotool', ['key', 'alt+Tab'])).code, 0);
      await waitFor(() => count(k.readLog('sys'), ALT_TAB) > swallowed, 5000, 'Alt+Tab in the open list was not logged');
      assert.equal(parseInt(/0x[0-9a-f]+/i.exec((await k.desktop.x('xprop', ['-root', '_NET_ACTIVE_WINDOW'])).stdout)[0], 16),
        parseInt(id, 16), 'the window manager switched no window');

      await closeList(list);
      // Watched for several of the keyboard's checks after the list closed.
      await sleep(BACK_WITHIN_MS);
      assert.equal(await tryGrab(k, tool), 'already-grabbed', 'the window holds the keyboard again');
      assert.deepEqual(securityLines(k.readLog('sys')).slice(before.length), [], 'no [SECURITY] line');
    });
  }
});

// Under each window manager Debian has, started alone on the desktop: while
// nobody touches the window no line is written (the window manager's own
// placement is no attack, and what it keeps from the window by its rules is
// not fought over), and another client's change is still undone with its line.
describe('the examination window under other window managers', () => {
  const installed = (name) => spawnSyncOk('sh', ['-c', `command -v ${name}`]);
  for (const wm of Object.keys(WINDOW_MANAGERS)) {
    test(`${wm}: no line while nobody touches the window; out of full screen by another client: back, one line`,
      { skip: !installed(WINDOW_MANAGERS[wm][0]) && `${wm} is not installed` }, async () => {
        const k = await Kestrio.start({ windowManager: wm });
        try {
          const id = await k.windowId();
          // What every window manager gives: mapped, full screen over the whole screen, focused.
          const stands = async () => {
            const look = await lookAt(k, id);
            return look.mapped && look.fullscreen && look.screen && look.focused;
          };
          await waitFor(stands, 10000, `the window did not stand under ${wm}`);
          const before = securityLines(k.readLog('sys'));
          await sleep(QUIET_MS);
          assert.deepEqual(securityLines(k.readLog('sys')).slice(before.length), [], `lines under ${wm}`);

          assert.equal((await k.desktop.x('wmctrl', ['-i', '-r', id, '-b', 'remove,fullscreen'])).code, 0);
          await waitFor(async () => (await stands()) && securityLines(k.readLog('sys')).length > before.length,
            BACK_WITHIN_MS, `not back in full screen with a line under ${wm}`);
          await sleep(BACK_WITHIN_MS);
          assert.deepEqual(securityLines(k.readLog('sys')).slice(before.length), [LEFT_FULLSCREEN]);
        } finally {
          await k.stop();
        }
      });
  }
});
