// The window, the bridge, the framework's permission list and the embedded
// files, driven in the real program (test build) under Xvfb and openbox.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Kestrio, WEB_DIST } from './lib/kestrio.js';
import { run, sleep, waitFor } from './lib/processes.js';

const CLOSE_EVENT = 'kestrio://close-requested';
const marker = (name) => `e2e-${name}-${crypto.randomBytes(4).toString('hex')}`;

describe('foundation', () => {
  let k;
  before(async () => { k = await Kestrio.start(); });
  after(async () => { await k?.stop(); });

  test('the window is full screen, above, off the taskbar, undecorated and covers the screen', async () => {
    const wm = await k.desktop.x('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK']);
    assert.match(wm.stdout, /window id # 0x/, 'a window manager runs');

    const id = await k.windowId();
    const state = await k.desktop.windowState(id);
    for (const atom of ['_NET_WM_STATE_FULLSCREEN', '_NET_WM_STATE_ABOVE', '_NET_WM_STATE_SKIP_TASKBAR']) {
      assert.ok(state.includes(atom), `${atom} in ${state.join(', ')}`);
    }

    const props = await k.desktop.xprop(id, '_MOTIF_WM_HINTS', '_NET_FRAME_EXTENTS', 'WM_NORMAL_HINTS');
    // _MOTIF_WM_HINTS: flags (bit 1: decorations given), functions, decorations, ...
    const motif = /_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (.*)/.exec(props);
    assert.ok(motif, `no _MOTIF_WM_HINTS in ${props}`);
    const [flags, , decorations] = motif[1].split(',').map((v) => Number(v.trim()));
    assert.ok((flags & 2) !== 0 && decorations === 0, `decorations off: ${motif[1]}`);
    assert.match(props, /_NET_FRAME_EXTENTS\(CARDINAL\) = 0, 0, 0, 0/);

    // Not resizable: the size hints pin the size; and yet it covers the screen.
    const min = /minimum size: (\d+) by (\d+)/.exec(props);
    const max = /maximum size: (\d+) by (\d+)/.exec(props);
    assert.ok(min && max, `size hints in ${props}`);
    assert.deepEqual(min.slice(1), max.slice(1));
    assert.deepEqual(await k.desktop.windowGeometry(id), await k.desktop.screenSize());

    assert.equal(await k.frameworkCall('window.is_fullscreen', { label: 'main' }), true);
    assert.equal(await k.frameworkCall('window.is_resizable', { label: 'main' }), false);
    assert.equal(await k.frameworkCall('window.is_decorated', { label: 'main' }), false);
  });

  test('the window shows the entry page, painted over the whole screen', async () => {
    const page = await k.execute(`return {
      href: location.href,
      app: document.getElementById('app') !== null,
      background: getComputedStyle(document.body).backgroundColor,
      width: innerWidth, height: innerHeight };`);
    assert.equal(page.href, 'kestrio://localhost/index.html');
    assert.ok(page.app, 'the mount element #app exists');
    assert.deepEqual([page.width, page.height], [1280, 800]);

    // The corners of the screen carry the page's own background colour.
    const shot = await k.screenshot();
    const rgb = page.background.match(/\d+/g).slice(0, 3).map(Number);
    for (const [x, y] of [[0, 0], [1279, 799]]) {
      const { stdout } = await run('convert', [shot, '-format', `%[fx:int(255*p{${x},${y}}.r)],%[fx:int(255*p{${x},${y}}.g)],%[fx:int(255*p{${x},${y}}.b)]`, 'info:']);
      const pixel = stdout.trim().split(',').map(Number);
      for (let i = 0; i < 3; i++) assert.ok(Math.abs(pixel[i] - rgb[i]) <= 2, `pixel ${x},${y} is ${pixel}, page background ${rgb}`);
    }
  });

  test('an unknown command is rejected with its name as sent', async () => {
    for (const name of ['no_such_command', 'Is_Running_As_Admin', 'REALLY_CLOSE', 'is_running_as_admin ', ' log_event', '',
      'log_event\u0000', 'log_event\u0000x', '\u0000']) {
      await assert.rejects(k.invoke(name, {}), { message: `Command ${name} not found` }, JSON.stringify(name));
    }
    assert.equal(await k.invoke('is_running_as_admin'), true, 'the exact name is found (the tests run as root)');
    assert.equal(k.exitCode(), null, 'REALLY_CLOSE closed nothing');
  });

  test('a missing or mistyped argument is rejected with the argument-error text and runs nothing', async () => {
    const sent = [];
    const cases = [
      ['log_event', () => ({ Event: sent.at(-1) }),
        'invalid args `event` for command `log_event`: command log_event missing required key event'],
      ['log_event', () => ({ event: null, note: sent.at(-1) }),
        'invalid args `event` for command `log_event`: invalid type: null, expected a string'],
      ['log_event', () => ({ event: [sent.at(-1)] }),
        'invalid args `event` for command `log_event`: invalid type: sequence, expected a string'],
      ['log_user_event', () => ({ event: 7, other: sent.at(-1) }),
        'invalid args `event` for command `log_user_event`: invalid type: integer `7`, expected a string'],
      ['log_user_event', () => ({ event: { text: sent.at(-1) } }),
        'invalid args `event` for command `log_user_event`: invalid type: map, expected a string'],
    ];
    for (const [name, args, text] of cases) {
      sent.push(marker('bad-arg'));
      await assert.rejects(k.invoke(name, args()), { message: text });
    }
    // The same commands with good arguments do write, so the logs would show a body that ran.
    const good = marker('good-arg');
    await k.invoke('log_event', { event: good, extra: 'ignored' });
    await k.invoke('log_user_event', { event: good });
    const logs = Object.values(k.readLogs()).join('\n');
    assert.ok(logs.includes(good), 'a good call is logged');
    for (const m of sent) assert.ok(!logs.includes(m), `${m} reached a log`);
  });

  test('lone surrogates read as U+FFFD and the call runs; 100,000 unknown keys are answered', async () => {
    // The arguments are made in the page, so that the driver's own JSON handling cannot mend them.
    const fromPage = (name, argsSource) => k.executeAsync(`
      const done = arguments[arguments.length - 1];
      window.__kestrio.call('cmd', ${JSON.stringify(name)}, ${argsSource}).then(
        (text) => done({ ok: true, value: JSON.parse(text) }), (e) => done({ ok: false, error: e.message }));`);
    const high = marker('high'), low = marker('low'), many = marker('many');
    const cases = [
      ['log_event', `{ event: '${high} ' + String.fromCharCode(0xd83d) }`, { ok: true, value: null }],
      ['log_user_event', `{ event: String.fromCharCode(0xdc00) + ' ${low}' }`, { ok: true, value: null }],
      ['set_exam_mode', `{ enabled: String.fromCharCode(0xd800) }`, { ok: false,
        error: 'invalid args `enabled` for command `set_exam_mode`: invalid type: string "\ufffd", expected a boolean' }],
      ['log_event', `(() => { const a = {}; for (let i = 0; i < 100000; i++) a['unknown_' + i] = i;
        a.event = '${many}'; return a; })()`, { ok: true, value: null }],
    ];
    for (const [name, args, answer] of cases) assert.deepEqual(await fromPage(name, args), answer, args);
    const logs = Object.values(k.readLogs()).join('\n');
    for (const text of [`${high} \ufffd`, `\ufffd ${low}`, many]) assert.ok(logs.includes(text), `${text} logged`);
  });

  test('framework commands outside the permission list are refused; allowed ones work', async () => {
    const refused = ['window.close', 'window.destroy', 'window.hide', 'window.minimize', 'window.set_position',
      'window.set_size', 'dialog.message', 'dialog.ask', 'dialog.confirm', 'dialog.open', 'fs.read_file',
      'fs.read_text_file', 'fs.read_dir'];
    for (const name of refused) {
      await assert.rejects(k.frameworkCall(name, { label: 'main', message: 'x', path: '/etc/hostname' }),
        { message: new RegExp(`^${name.replace('.', '\\.')} not allowed on window main`) }, name);
    }
    assert.equal(await k.frameworkCall('window.set_fullscreen', { label: 'main', value: true }), null);
    assert.equal(typeof await k.frameworkCall('event.listen', { event: 'e2e-probe' }), 'number');
    assert.equal(await k.frameworkCall('app.name'), 'kestrio');

    const id = await k.windowId();
    const state = await k.desktop.windowState(id);
    assert.ok(state.includes('_NET_WM_STATE_FULLSCREEN') && !state.includes('_NET_WM_STATE_HIDDEN'), state.join(', '));
    assert.equal(k.exitCode(), null);
  });

  test('alert and confirm show nothing, also from an iframe the page creates', async () => {
    const before = (await k.desktop.clientWindows()).length;
    const answers = await k.executeAsync(`
      const done = arguments[arguments.length - 1];
      const top = { alert: window.alert('from the page'), confirm: window.confirm('from the page?') };
      const frame = document.createElement('iframe');
      frame.onload = () => {
        const w = frame.contentWindow;
        const inner = { alert: w.alert('from an iframe'), confirm: w.confirm('from an iframe?'),
                        prompt: w.prompt('from an iframe', 'x') };
        frame.remove();
        done({ top, inner });
      };
      document.body.appendChild(frame);`);
    assert.deepEqual(answers.top, { alert: null, confirm: false });
    assert.equal(answers.inner.alert, null);
    assert.equal(answers.inner.confirm, false);
    await assert.rejects(k.driver.switchTo().alert(), { name: 'NoSuchAlertError' }, 'no dialog is open');
    assert.equal((await k.desktop.clientWindows()).length, before, 'no new window appeared');
  });

  test('requests without the per-run key are refused and run no command', async () => {
    const m = { srcdoc: marker('srcdoc'), blob: marker('blob'), direct: marker('direct'), wrong: marker('wrong-key') };
    const request = (key, event) => JSON.stringify({ k: key, t: 'cmd', c: 'log_event', a: { event } });
    // A frame script posts to the message handler itself and reports what it saw.
    const frameScript = (event) => `<script>
      const report = (r) => parent.postMessage(r, '*');
      const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kestrio;
      if (!h) report({ reached: false, bridge: typeof window.__kestrio });
      else h.postMessage(${JSON.stringify(request('', event))}).then(
        (v) => report({ reached: true, resolved: String(v), bridge: typeof window.__kestrio }),
        (e) => report({ reached: true, rejected: String(e && e.message), bridge: typeof window.__kestrio }));
    </script>`;
    const results = await k.executeAsync(`
      const [srcdocHtml, blobHtml, directNoKey, directWrongKey, done] = arguments;
      const fromFrame = (setup) => new Promise((resolve) => {
        const frame = document.createElement('iframe');
        const onMessage = (e) => { if (e.source === frame.contentWindow) { removeEventListener('message', onMessage); frame.remove(); resolve(e.data); } };
        addEventListener('message', onMessage);
        setup(frame);
        document.body.appendChild(frame);
        setTimeout(() => resolve({ timeout: true }), 10000);
      });
      const direct = (text) => window.webkit.messageHandlers.kestrio.postMessage(text).then(
        (v) => ({ resolved: String(v) }), (e) => ({ rejected: String(e && e.message) }));
      (async () => ({
        srcdoc: await fromFrame((f) => { f.sandbox = 'allow-scripts'; f.srcdoc = srcdocHtml; }),
        blob: await fromFrame((f) => { f.src = URL.createObjectURL(new Blob([blobHtml], { type: 'text/html' })); }),
        direct: await direct(directNoKey),
        wrong: await direct(directWrongKey),
      }))().then(done, (e) => done({ error: String(e) }));`,
    frameScript(m.srcdoc), frameScript(m.blob), request(undefined, m.direct), request('0'.repeat(32), m.wrong));

    for (const [where, r] of Object.entries(results)) {
      assert.ok(!r.timeout && !r.error, `${where}: ${JSON.stringify(r)}`);
      assert.ok(!('resolved' in r), `${where} was answered: ${JSON.stringify(r)}`);
      if ('bridge' in r) assert.equal(r.bridge, 'undefined', `${where} sees no bridge object`);
    }
    assert.ok(results.srcdoc.reached && results.blob.reached, 'the frames did reach the message handler');
    await sleep(300);
    const logs = Object.values(k.readLogs()).join('\n');
    for (const [where, text] of Object.entries(m)) assert.ok(!logs.includes(text), `${where} ran log_event`);
  });

  test('navigation away from the embedded origin is refused', async () => {
    await k.execute('window.__e2eStay = 1;');
    for (const target of ['file:///etc/hostname', 'data:text/html,<p>away</p>', 'http://127.0.0.1:9/']) {
      await k.execute('location.href = arguments[0];', target);
      await sleep(700);
      const where = await k.execute('return [location.href, window.__e2eStay];');
      assert.deepEqual(where, ['kestrio://localhost/index.html', 1], target);
    }
    assert.equal(await k.invoke('is_running_as_admin'), true, 'the bridge still answers');
  });

  test('each embedded file, fetched by the page, is byte for byte the file that was built', async () => {
    const files = [];
    const walk = (dir) => {
      for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
        const full = path.join(dir, entry.name);
        if (entry.isDirectory()) walk(full);
        else files.push(path.relative(WEB_DIST, full).split(path.sep).join('/'));
      }
    };
    walk(WEB_DIST);
    assert.ok(files.includes('index.html') && files.some((f) => f.endsWith('.js')) && files.some((f) => f.endsWith('.css')), files.join(' '));
    const fonts = ['Regular', 'Bold', 'Italic'].map((face) => {
      const built = files.find((f) => new RegExp(`^assets/Roboto-${face}-[^/]+\\.ttf$`).test(f));
      assert.ok(built, `Roboto ${face} is among ${files.join(' ')}`);
      return [built, `/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-${face}.ttf`];
    });

    const fetched = await k.executeAsync(`
      const [paths, done] = arguments;
      (async () => {
        const out = {};
        for (const p of paths) {
          const r = await fetch('/' + p);
          const bytes = await r.arrayBuffer();
          const digest = await crypto.subtle.digest('SHA-256', bytes);
          out[p] = { status: r.status, length: bytes.byteLength,
                     sha256: Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('') };
        }
        let missing;
        try { const r = await fetch('/assets/no-such-file.js'); missing = 'status ' + r.status; } catch (e) { missing = 'failed'; }
        return { out, missing };
      })().then(done, (e) => done({ error: String(e) }));`, files);
    assert.ok(!fetched.error, fetched.error);

    const sha = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
    for (const f of files) {
      const bytes = fs.readFileSync(path.join(WEB_DIST, f));
      assert.deepEqual(fetched.out[f], { ...fetched.out[f], status: 200, length: bytes.length, sha256: sha(path.join(WEB_DIST, f)) }, f);
    }
    for (const [built, system] of fonts) assert.equal(fetched.out[built].sha256, sha(system), `${built} is the system's font`);
    // The content type each kind of file is served with, as a frame that shows it reports it.
    const expectedType = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
    const samples = Object.fromEntries(Object.keys(expectedType).map((ext) => [ext, files.find((f) => f.endsWith(ext))]));
    const types = await k.executeAsync(`
      const [paths, done] = arguments;
      (async () => {
        const out = {};
        for (const p of paths) {
          out[p] = await new Promise((resolve) => {
            const frame = document.createElement('iframe');
            frame.onload = () => { resolve(frame.contentDocument.contentType); frame.remove(); };
            frame.src = '/' + p;
            document.body.appendChild(frame);
          });
        }
        return out;
      })().then(done, (e) => done({ error: String(e) }));`,
    Object.values(samples));
    for (const [ext, file] of Object.entries(samples)) {
      assert.equal(types[file]?.replace('application/javascript', 'text/javascript'), expectedType[ext], file);
    }
    assert.ok(fetched.missing === 'failed' || !/status 200/.test(fetched.missing), `unknown path: ${fetched.missing}`);
  });

  test('the window\'s close request reaches the page, which refuses it', async () => {
    await k.executeAsync(`
      const done = arguments[arguments.length - 1];
      window.__kestrio.call('fw', 'event.listen', { event: arguments[0] }).then((text) => {
        window.__e2eCloseRequests = 0;
        window.__kestrio.on(JSON.parse(text), () => { window.__e2eCloseRequests += 1; });
        done();
      });`, CLOSE_EVENT);
    const id = await k.windowId();
    await k.desktop.requestClose(id);
    await waitFor(() => k.execute('return window.__e2eCloseRequests === 1;'), 10000, 'the close request did not reach the page');
    await sleep(1000);
    assert.equal(k.exitCode(), null, 'the program still runs');
    assert.equal(await k.windowId(1000), id, 'the window is still there');
    assert.ok((await k.desktop.windowState(id)).includes('_NET_WM_STATE_FULLSCREEN'));
    assert.equal(await k.invoke('is_running_as_admin'), true);
  });

  test('really_close ends the process with exit code 0', async () => {
    await k.invokeAndForget('really_close', { app: 'ignored' });
    assert.equal(await k.waitForExit(15000), 0);
    await waitFor(async () => !(await k.desktop.clientWindows()).some((w) => w.title === 'kestrio'), 5000, 'the window stayed');
  });
});
