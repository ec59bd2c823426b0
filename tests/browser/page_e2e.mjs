// End to end in headless Chromium: the monitor on a scripted simulated sensor
// (scenario.py: a tilt, a turn, a one-tick spike) piped into mpu6050-view, the
// page open from before the first line to after the last. Once the input has
// ended the page must show the monitor's last printed group, the group count
// and "ended"; the board must be turned by Rz(yaw)·Ry(pitch)·Rx(roll) of the
// view's corrected attitude, its card saying so, the corrected angles shown
// under the monitor's; every plot must hold every bucket, the spike included;
// the console must stay clean. Then the user's features (features.mjs), with
// screenshots light, dark, phone and phone sideways kept in the artifacts; and
// the view restarted on the same port with a sensor turning about z: the page
// reconnects by itself, keeps the previous run beside the new one, and draws
// no stroke across the yaw axis where yaw wraps.
//
// Usage: node page_e2e.mjs --monitor BIN --sim LIB --view BIN --node-modules DIR
//        --python PY --artifacts DIR [--preload-first LIB] [--launcher ARG ...]
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {closeSync, mkdirSync, mkdtempSync, openSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {dirname, join} from 'node:path';
import {fileURLToPath} from 'node:url';
import {CloseLeftOpen, OpenBrowser, ParseCommandLine, StartMonitor, StartView} from './session.mjs';
import {
  CheckPhone, CheckPicture, CheckSchemes, CheckSeriesToggles, CheckStatistics, CheckTouch, CheckUnits, CheckWide,
  CheckYawWraps,
} from './features.mjs';
import {Turn} from './turn.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const opts = ParseCommandLine({python: {type: 'string', default: 'python3'}, artifacts: {type: 'string'}});
const waitMs = 120000;  // for the input to reach its end (slow under qemu and the sanitizers)

// The monitor's lines, read independently of the view: each group as the ten
// number texts in the order temp, accel x y z, gyro x y z, roll, pitch, yaw.
const number = String.raw`\s*(-?(?:\d+\.\d+|nan|inf))`;
const linePatterns = [
  new RegExp(`^Temp : ${number} °C$`),
  new RegExp(`^Accel: X=${number}  Y=${number}  Z=${number}$`),
  new RegExp(`^Gyro : X=${number}  Y=${number}  Z=${number}$`),
  new RegExp(`^Roll: ${number}°, Pitch: ${number}°, Yaw: ${number}°$`),
];
function groupsOf(text) {
  const lines = text.split('\n');
  assert.equal(lines.pop(), '', 'the output ends in a newline');
  assert.equal(lines.length % 4, 0, 'whole groups only');
  const groups = [];
  for (let i = 0; i < lines.length; i += 4) {
    groups.push(linePatterns.flatMap((p, k) => {
      const m = p.exec(lines[i + k]);
      assert.ok(m, `line ${i + k + 1}: ${JSON.stringify(lines[i + k])}`);
      return m.slice(1);
    }));
  }
  return groups;
}

// What each reading is shown with, in the order of a group.
const channels = [
  ['temp_c', ' °C'], ['accel_x', ' m/s²'], ['accel_y', ' m/s²'], ['accel_z', ' m/s²'],
  ['gyro_x', ' rad/s'], ['gyro_y', ' rad/s'], ['gyro_z', ' rad/s'], ['roll', '°'], ['pitch', '°'], ['yaw', '°'],
];
const [roll, pitch, yaw] = [7, 8, 9];

const work = mkdtempSync(join(tmpdir(), 'mpu6050-view-browser-'));
const scenarioPath = join(work, 'scenario.txt');
const printedPath = join(work, 'printed.txt');
let view = null;
let monitor = null;
let browser = null;
try {
  const scenario = execFileSync(opts.python, [join(here, 'scenario.py')], {encoding: 'utf8'});
  writeFileSync(scenarioPath, scenario);
  const ticks = scenario.split('\n').filter((l) => l.startsWith('sample ')).length;
  const spikeTick = 1 + scenario.split('\n').filter((l) => l.startsWith('sample ')).findIndex((l) => l.split(' ')[1] === '32767');

  const tee = openSync(printedPath, 'w');
  view = await StartView(opts, {tee});
  closeSync(tee);
  browser = await OpenBrowser(opts);
  const {page} = browser;
  await page.goto(view.url);
  await page.waitForSelector('#h-conn[data-state="live"]');

  const started = Date.now();
  monitor = StartMonitor(opts, view, {SCENARIO: scenarioPath, TICKS: ticks});
  assert.equal(await monitor.done(), 0, 'the monitor ends after the scenario: ' + monitor.stderr());
  await page.waitForFunction((n) => document.getElementById('h-stream').dataset.state === 'ended'
    && document.getElementById('v-tick').dataset.text === String(n), ticks, {timeout: waitMs});
  const streamSeconds = (Date.now() - started) / 1000;

  const groups = groupsOf(readFileSync(printedPath, 'utf8'));
  assert.equal(groups.length, ticks, 'the view passed on every printed group');
  const last = groups[ticks - 1];

  // The latest values: the exact texts, shown with their units.
  const shown = await page.evaluate((ids) => ids.map((id) => {
    const e = document.getElementById(id);
    return [e.textContent, e.dataset.text, e.dataset.kind];
  }), channels.map(([key]) => 'v-' + key));
  assert.deepEqual(shown, last.map((text, i) => [text + channels[i][1], text, 'number']));

  // The input's health.
  const health = await page.evaluate(() => Object.fromEntries(['h-groups', 'h-malformed', 'h-dropped', 'h-stream']
    .map((id) => [id, document.getElementById(id).textContent]).concat([
      ['groups', document.getElementById('h-groups').dataset.value],
      ['banner', !document.getElementById('ended-banner').hidden],
      ['tick', document.getElementById('v-tick').textContent],
    ])));
  const grouped = String(ticks).replace(/\B(?=(\d{3})+$)/g, ',');
  assert.deepEqual(health, {
    'h-groups': grouped, 'h-malformed': '0', 'h-dropped': '0', 'h-stream': 'input ended',
    groups: String(ticks), banner: true, tick: grouped,
  });

  // The board: R = Rz(yaw)·Ry(pitch)·Rx(roll) (q and -q are the same turn)
  // of the view's corrected attitude, which the view sends with the latest
  // reading; the card says so. The latest values show the corrected angles
  // under the monitor's own, which stay as printed (above).
  const board = await page.evaluate(() => {
    const q = window.__view.board.quaternion;
    const text = (id) => document.getElementById(id).textContent;
    return {q: [q.w, q.x, q.y, q.z], webgl: window.__view.webgl, frames: window.__view.frames,
      source: window.__view.boardSource, corrected: window.__view.corrected, label: text('board-source'),
      shown: ['v-roll_corrected', 'v-pitch_corrected', 'v-yaw_corrected'].map(text),
      row: !document.getElementById('corrected-name').hidden && text('corrected-name')};
  });
  assert.equal(board.source, 'corrected', 'the board draws the view\'s corrected attitude');
  assert.equal(board.label, 'corrected attitude');
  assert.ok(board.corrected.every(Number.isFinite), `the corrected attitude known: ${board.corrected}`);
  assert.deepEqual([board.row, board.shown], ['Corrected', board.corrected.map((a) => `${a.toFixed(2)}°`)]);
  const [r, p, y] = board.corrected;
  const want = Turn(r, p, y);
  const sign = Math.sign(board.q[0] * want[0] + board.q[1] * want[1] + board.q[2] * want[2] + board.q[3] * want[3]);
  board.q.forEach((c, i) => assert.ok(Math.abs(sign * c - want[i]) < 1e-6,
    `board quaternion ${board.q} for the corrected roll ${r}, pitch ${p}, yaw ${y}: want ${want}`));
  assert.notEqual(board.webgl, 'none', 'the board is drawn with WebGL');
  assert.ok(board.frames > 0);

  // The plots: a bucket per 10 groups, every reading finite, and the one-tick
  // spike as the x acceleration's maximum.
  const plots = await page.evaluate(() => Object.fromEntries(Object.entries(window.__view.plots)
    .map(([id, u]) => [id, u.data.map((column) => Array.from(column))])));
  assert.deepEqual(Object.keys(plots).sort(), ['accel', 'attitude', 'rate', 'temp']);
  for (const [id, data] of Object.entries(plots)) {
    assert.equal(data[0].length, Math.ceil(ticks / 10), `${id}: buckets`);
    for (const column of data) assert.ok(column.every(Number.isFinite), `${id}: a reading is missing`);
  }
  const spike = parseFloat(groups[spikeTick - 1][1]);
  assert.ok(spike > 2 * Math.max(...groups.filter((_, i) => i !== spikeTick - 1).map((g) => Math.abs(parseFloat(g[1])))));
  assert.equal(Math.max(...plots.accel[2]), spike, 'the spike is the top of the x acceleration');

  // Once the input has ended nothing says live, and the rate is none.
  assert.deepEqual(await page.evaluate(() => [document.getElementById('plot-state').dataset.state,
    document.getElementById('h-rate').textContent]), ['ended', '0.0 groups/s']);

  if (opts.artifacts) mkdirSync(opts.artifacts, {recursive: true});
  await CheckSeriesToggles(page);
  await CheckStatistics(page);
  await CheckTouch(page);
  await CheckUnits(page);
  await CheckPicture(page);
  await CheckSchemes(page, opts.artifacts);
  await CheckWide(page);
  await CheckPhone(page, opts.artifacts);
  assert.deepEqual(browser.problems, [], 'the console stays clean');

  // The view restarts on the same port, now on a sensor turning about z at
  // 400 °/s: yaw wraps about every 0.9 s.
  const firstRunEnd = await page.evaluate(() => window.__view.plots.accel.data[0].at(-1));
  const port = new URL(view.url).port;
  assert.equal(await view.stop(), 0, 'mpu6050-view ends cleanly on SIGTERM: ' + view.stderr());
  view = null;
  await page.waitForSelector('#h-conn[data-state="reconnecting"]');
  view = await StartView(opts, {listen: '127.0.0.1:' + port});
  const turnTicks = 2000;
  monitor = StartMonitor(opts, view, {MOTION: 'rotate:z,400', TICKS: turnTicks});
  assert.equal(await monitor.done(), 0, 'the monitor ends: ' + monitor.stderr());
  await page.waitForFunction((n) => document.getElementById('h-stream').dataset.state === 'ended'
    && document.getElementById('v-tick').dataset.text === String(n), turnTicks, {timeout: waitMs});
  await page.selectOption('#window', '60');
  await page.waitForTimeout(300);
  const runs = await page.evaluate((end) => {
    const d = window.__view.plots.accel.data;
    const t = Array.from(d[0]);
    return {old: t.filter((x) => x < end).length, gap: t.filter((x, i) => x === end && Number.isNaN(d[1][i])).length,
      new: t.filter((x) => x > end).length, missing: Array.from(d[1]).filter(Number.isNaN).length,
      banner: document.getElementById('run-banner').hidden ? '' : document.getElementById('run-banner').textContent};
  }, firstRunEnd);
  assert.ok(runs.old > 0, 'the previous run is kept');
  assert.deepEqual([runs.gap, runs.missing, runs.new], [1, 1, Math.ceil(turnTicks / 10)], 'a gap, then the new run');
  assert.match(runs.banner, /restarted/, 'the restart is told');
  await page.selectOption('#window', '10');
  await page.waitForTimeout(300);
  const wraps = await CheckYawWraps(page);
  assert.ok(wraps.wraps >= 1, 'yaw wrapped in view');
  assert.ok(wraps.tallest < 0.3, `no stroke across the axis at a wrap: ${(100 * wraps.tallest).toFixed(0)}% of its height`);
  assert.deepEqual(wraps.y, [-180, 180], 'the axis of wrapping angles is ±180°');
  // Unwrapped, the turn's yaw runs on without a jump, beyond ±180°.
  await page.click('#plot-attitude .unwrap');
  await page.waitForTimeout(300);
  const unwrapped = await page.evaluate((end) => {
    const u = window.__view.plots.attitude;
    const [t, , , , , lo, hi] = u.data;
    const middles = Array.from(t).map((x, i) => [x, (lo[i] + hi[i]) / 2]).filter(([x, m]) => x > end && Number.isFinite(m));
    return {jumps: middles.filter(([, m], i) => i > 0 && Math.abs(m - middles[i - 1][1]) > 90).length,
      span: middles.at(-1)[1] - middles[0][1], y: [u.scales.y.min, u.scales.y.max]};
  }, firstRunEnd);
  assert.equal(unwrapped.jumps, 0, 'no jump in the unwrapped yaw');
  assert.ok(unwrapped.span > 360 && unwrapped.y[1] - unwrapped.y[0] > 360, `the yaw turns on: ${JSON.stringify(unwrapped)}`);
  await page.click('#plot-attitude .unwrap');
  // The browser's own report of the refused reconnection is the only message.
  assert.deepEqual(browser.problems.filter((p) => !/events.*ERR_CONNECTION_REFUSED/.test(p)), [], 'the console stays clean');
  console.log(`${ticks} groups from the monitor reached the page in ${streamSeconds.toFixed(1)} s;`
    + ` board ${board.webgl} WebGL, ${board.frames} frames drawn`);
  await browser.close();
  browser = null;
  assert.equal(await view.stop(), 0, 'mpu6050-view ends cleanly on SIGTERM: ' + view.stderr());
  view = null;
} finally {
  await CloseLeftOpen(browser, monitor, view);
  rmSync(work, {recursive: true, force: true});
}
