// End to end in another browser engine than Chromium (engines.mjs): Firefox
// ESR headless, or WebKitGTK, each started in the C.UTF-8 locale, where a
// browser may call its language "C", which is no language tag. The monitor on
// a wobbling, vibrating simulated sensor feeds mpu6050-view (with --events, so
// that the events panel is there too); the page must show the first values,
// then load its plots, the vibration panel, the events panel and the board,
// with no panel saying that it could not be loaded and no script error.
// Screenshot: <engine>.png (1280 x 800) in the artifacts.
//
// Usage: node engines_e2e.mjs --engine firefox|webkit --monitor BIN --sim LIB --view BIN
//        --node-modules DIR --artifacts DIR [--preload-first LIB] [--launcher ARG ...]
import assert from 'node:assert/strict';
import {mkdirSync, mkdtempSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {OpenFirefox, OpenWebKit} from './engines.mjs';
import {ParseCommandLine, StartMonitor, StartView} from './session.mjs';

const opts = ParseCommandLine({engine: {type: 'string'}, artifacts: {type: 'string'}, python: {type: 'string'}});
const open = {firefox: OpenFirefox, webkit: OpenWebKit}[opts.engine];
if (!open) throw new Error('--engine firefox or --engine webkit');
const waitMs = 45000;
// What three.js reports in a browser without WebGL (headless Firefox has
// none here); the page says so itself, which is checked.
const noWebGL = /THREE\.WebGLRenderer: .*(WebGL context could not be created|Error creating WebGL context)/;

const work = mkdtempSync(join(tmpdir(), 'mpu6050-view-engine-'));
let view = null;
let monitor = null;
let browser = null;
try {
  mkdirSync(join(work, 'events'));
  view = await StartView(opts, {args: ['--events', join(work, 'events')]});
  monitor = StartMonitor(opts, view, {MOTION: 'wobble:25,4', NOISE: 'chip', VIBRATION: 'z:50:0.2'});
  const started = Date.now();
  browser = await open(opts);
  await browser.goto(view.url);
  const languages = await browser.evaluate(() => navigator.languages.join(', '));
  console.log(`${browser.name}, languages ${languages}, language ${await browser.evaluate(() => navigator.language)}`);

  // The first value, as the monitor printed it.
  await browser.waitFor(() => document.getElementById('v-accel_z').dataset.kind === 'number', null, waitMs);
  // Then the deferred panels: the four plots drawing the history, the
  // vibration panel with its first spectrum, the events panel (none stored
  // yet) and the board.
  const loaded = await browser.waitFor(() => {
    const v = window.__view;
    const plots = Object.keys(v.plots);
    const ready = plots.length === 4 && v.plots.accel.data[0].length > 0 && v.spectrum
      && !document.getElementById('spectrum').hidden && !document.getElementById('events').hidden
      && v.webgl !== 'pending';
    if (!ready && !v.errors.length) return null;
    return {
      plots: plots.sort(), webgl: v.webgl, board: v.board !== null, errors: v.errors,
      canvases: document.querySelectorAll('#plots canvas').length,
      unloaded: document.body.textContent.includes('could not be loaded'),
      boardNote: document.getElementById('board-note').hidden ? '' : document.getElementById('board-note').textContent,
      events: document.getElementById('events').textContent,
    };
  }, null, waitMs);
  console.log(`panels loaded ${((Date.now() - started) / 1000).toFixed(1)} s after the start; board: WebGL ${loaded.webgl}`);
  assert.deepEqual(loaded.errors, [], 'no script error on the page');
  assert.equal(loaded.unloaded, false, 'every panel loaded');
  assert.deepEqual(loaded.plots, ['accel', 'attitude', 'rate', 'temp']);
  assert.ok(loaded.canvases >= 4, `the plots are drawn (${loaded.canvases} canvases)`);
  assert.ok(loaded.board, 'the board is built');
  assert.match(loaded.events, /Events/);
  if (loaded.webgl === 'none') assert.match(loaded.boardNote, /cannot draw 3D/, 'a board without WebGL says so');

  // The values keep coming, and the plots follow them.
  const [tick, newest] = await browser.evaluate(() => [Number(document.getElementById('v-tick').dataset.text),
    window.__view.plots.accel.data[0].at(-1)]);
  await browser.waitFor(([t, n]) => Number(document.getElementById('v-tick').dataset.text) > t
    && window.__view.plots.accel.data[0].at(-1) > n, [tick, newest], waitMs);

  if (opts.artifacts) {
    mkdirSync(opts.artifacts, {recursive: true});
    const path = join(opts.artifacts, `${opts.engine}.png`);
    await browser.screenshot(path);
    console.log('screenshot: ' + path);
  }
  const late = await browser.evaluate(() => window.__view.errors);
  assert.deepEqual(late, [], 'no script error later on');
  const problems = browser.problems().filter((p) => !(loaded.webgl === 'none' && noWebGL.test(p)));
  assert.deepEqual(problems, [], 'the console stays clean');

  await browser.close();
  browser = null;
  await monitor.stop();
  monitor = null;
  assert.equal(await view.stop(), 0, 'mpu6050-view ends cleanly on SIGTERM: ' + view.stderr());
  view = null;
} finally {
  if (browser) await browser.close().catch(() => {});
  if (monitor) await monitor.stop();
  if (view) await view.stop();
  rmSync(work, {recursive: true, force: true});
}
