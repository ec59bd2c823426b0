// End to end in headless Chromium: stored events and recordings. mpu6050-view
// runs with --events and --record into fresh directories; the monitor's
// scripted sensor (with a real chip's noise: a sensor whose readings do not
// change is frozen) lies level turning about z at 10 °/s and takes a jolt of
// 1 g along x (over the 0.5 g shock threshold: the simulator's samples go to
// the full scale of 2 g), then loses power and freezes. The page, open from
// before the first reading with an empty list, must list the shock from the
// stream's `stored` event (without asking for the list again), show it in
// place of the live readings (its bar with the peak, the sensor's banner
// saying that a replay is shown, plots over the event's span with the jolt in
// them, the values and the board, which draws the monitor's attitude the
// file holds, following the cursor as it is scrubbed and played), go back to
// live (the board drawing the view's corrected attitude again), show the
// freeze with how long the readings stayed unchanged and the state at its
// moment, and list the recording with a link that downloads it; the
// recording's rows carry the corrected attitude. The console must stay
// clean. Screenshots:
// events.png (light), events-dark.png, events-phone.png and
// events-phone-dark.png (390 x 844), the event shown.
//
// Usage: node events_e2e.mjs --monitor BIN --sim LIB --view BIN --node-modules DIR
//        --artifacts DIR [--preload-first LIB] [--launcher ARG ...]
import assert from 'node:assert/strict';
import {mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {gunzipSync} from 'node:zlib';
import {CloseLeftOpen, OpenBrowser, ParseCommandLine, ShootThemes, StartMonitor, StartView, StopInOrder} from './session.mjs';
import {Turn} from './turn.mjs';
import {ParseEventCsv} from '../../view/page/src/event-file.js';  // the page's own reader of the stored files

const opts = ParseCommandLine({artifacts: {type: 'string'}, python: {type: 'string'}});  // --python: unused here
const waitMs = 90000;

// The scenario: ±2 g and ±250 °/s, 1 ms a tick. A real gyroscope's zero-rate
// offset keeps the rate lines from reading as failed reads (all zeros).
const lsbPerG = 16384;
const lsbPerDps = 131;
const gyroWords = [66, -39, 52 + 10 * lsbPerDps];  // the offsets, and 10 °/s about z
const tempWord = -3920;  // 25 °C
const joltTick = 6000;
const joltTicks = 20;
// Then the chip loses power and holds its last values: frozen 0.5 s later,
// outside the shock's file (5 s either side).
const powerLossTick = 13000;

function sampleLine(extraX) {
  return `sample ${Math.round(extraX * lsbPerG)} 0 ${lsbPerG} ${tempWord} ${gyroWords.join(' ')}`;
}

function scenario() {
  const lines = ['# level, turning about z; a jolt of 1 g along x'];
  for (let t = 0; t < joltTick + joltTicks; t++) lines.push(sampleLine(t >= joltTick ? 1 : 0));
  lines.push(sampleLine(0));  // held from then on
  return lines.join('\n') + '\n';
}

// Rz(yaw)·Ry(pitch)·Rx(roll), the board's turn, against the board's quaternion (q and -q alike).
function turnDistance(q, [r, p, y]) {
  const want = Turn(r, p, y);
  return 1 - Math.abs(q[0] * want[0] + q[1] * want[1] + q[2] * want[2] + q[3] * want[3]);
}

const work = mkdtempSync(join(tmpdir(), 'mpu6050-view-events-'));
const eventsDir = join(work, 'events');
const recordDir = join(work, 'record');
mkdirSync(eventsDir);
mkdirSync(recordDir);
const scenarioPath = join(work, 'scenario.txt');
writeFileSync(scenarioPath, scenario());

let view = null;
let monitor = null;
let browser = null;
try {
  view = await StartView(opts, {args: ['--events', eventsDir, '--record', recordDir]});
  browser = await OpenBrowser(opts);
  const {page} = browser;
  const asked = [];
  page.on('request', (r) => asked.push(new URL(r.url()).pathname));
  await page.goto(view.url);
  await page.waitForSelector('#h-conn[data-state="live"]');
  // The panel, loaded with the plots, says that none are stored yet.
  await page.waitForSelector('#events:not([hidden]) #ev-empty:not([hidden])', {timeout: waitMs});
  await page.evaluate(() => {
    // When the shock's row appears, in the page's clock.
    new MutationObserver((changes, observer) => {
      if (document.querySelector('#ev-table tr[data-kind="shock"]')) {
        window.__shockRowAt = performance.timeOrigin + performance.now();
        observer.disconnect();
      }
    }).observe(document.getElementById('events'), {childList: true, subtree: true});
    // A new connection asks for the list again: the test tells it apart.
    window.__reconnected = false;
    const conn = document.getElementById('h-conn');
    new MutationObserver(() => {
      if (conn.dataset.state === 'reconnecting') window.__reconnected = true;
    }).observe(conn, {attributes: true});
  });
  const listsBefore = asked.filter((p) => p === '/events.json').length;

  monitor = StartMonitor(opts, view, {SCENARIO: scenarioPath, NOISE: 'chip', POWER_LOSS: powerLossTick});
  await page.waitForSelector('#ev-table tr[data-kind="shock"]', {timeout: waitMs});
  const listed = await page.evaluate(() => {
    const row = document.querySelector('#ev-table tr[data-kind="shock"]');
    return {
      name: row.dataset.name, cells: [...row.cells].map((c) => c.textContent),
      href: row.querySelector('a').getAttribute('href'), rowAt: window.__shockRowAt,
      reconnected: window.__reconnected,
    };
  });
  const files = readdirSync(eventsDir);
  assert.ok(files.includes(listed.name), `${listed.name} among ${files}`);
  const moment = Date.UTC(...(/^(\d{4})(\d\d)(\d\d)T(\d\d)(\d\d)(\d\d)\.(\d{3})Z/.exec(listed.name).slice(1)
    .map((v, i) => Number(v) - (i === 1 ? 1 : 0))));
  console.log(`shock row on the page ${((listed.rowAt - moment) / 1000).toFixed(2)} s after the shock ` +
    '(the event holds 5 s after it)');
  assert.equal(listed.href, 'events/' + listed.name);
  assert.match(listed.cells[0], /^\d\d:\d\d:\d\d\.\d{3}$/);
  assert.match(listed.cells[2], /^\d\.\d{3} g$/, 'a shock shows its peak');
  assert.ok(parseFloat(listed.cells[2]) > 0.5, `peak ${listed.cells[2]}`);
  if (!listed.reconnected) {
    assert.equal(asked.filter((p) => p === '/events.json').length, listsBefore, 'the row came with the stream, not a new list');
  }

  // Shown: the plots over the event's span with the jolt in them, the values
  // and the board following the cursor.
  await page.click('#ev-table tr[data-kind="shock"] .ev-open');
  await page.waitForSelector('#replay[data-state="shown"]:not([hidden])', {timeout: waitMs});
  await page.waitForFunction(() => window.__view.windowStats && window.__view.replay
    && window.__view.windowStats.t0 === window.__view.replay.t0, null, {timeout: waitMs});
  const shown = await page.evaluate(() => {
    const v = window.__view;
    const r = v.replay;
    return {
      banner: document.getElementById('replay-title').textContent,
      name: document.getElementById('replay').dataset.name,
      state: document.getElementById('plot-state').dataset.state,
      rows: r.rows.length, t0: r.t0, t1: r.t1, time: r.time,
      x: [v.plots.accel.scales.x.min, v.plots.accel.scales.x.max],
      accelXMax: v.windowStats.channels[1].max,
      sensor: {
        replay: document.getElementById('s-replay').hidden ? '' : document.getElementById('s-replay').textContent,
        then: document.getElementById('s-replay').dataset.state,
        now: !document.querySelector('#sensor .sensor-now').hidden,
        kind: document.getElementById('sensor').dataset.replay,
      },
    };
  });
  assert.match(shown.banner, /shock/);
  assert.match(shown.banner, /peak \d\.\d{3} g/);
  // The sensor's banner says that a replay is shown, the state at the shock
  // (judged from the file's rows: the scripted sensor is healthy), and that
  // the state under it is the live one.
  const clock = listed.cells[0].slice(0, 8);
  assert.deepEqual(shown.sensor, {replay: `Replay of the shock at ${clock}. At that moment: sensor ok `
    + '(readings arriving and changing). Below: the live state.',
  then: 'ok', now: true, kind: 'shock'});
  assert.equal(shown.name, listed.name);
  assert.equal(shown.state, 'event');
  assert.ok(shown.t0 <= moment / 1000 - 4.9 && shown.t1 >= moment / 1000 + 4.9, `event from ${shown.t0} to ${shown.t1}`);
  assert.ok(Math.abs(shown.x[0] - shown.t0) < 1e-3 && Math.abs(shown.x[1] - shown.t1) < 1e-3, `plots from ${shown.x}`);
  // Level, x reads 0; the jolt adds 1 g.
  assert.ok(shown.accelXMax > 9, `x acceleration's maximum in the event ${shown.accelXMax} m/s²`);
  assert.ok(Math.abs(shown.time - moment / 1000) < 0.01, 'the cursor starts at the moment');

  // Scrubbed to 4 s before and 4 s after the shock: the values and the
  // board show the row under the cursor, 80° of yaw apart.
  const seekTo = async (t) => {
    await page.evaluate((at) => {
      const seek = document.getElementById('replay-seek');
      seek.value = String(Math.round((at - window.__view.replay.t0) * 1000));
      seek.dispatchEvent(new Event('input'));
    }, t);
    await page.waitForFunction(() => {
      const r = window.__view.replay;
      return document.getElementById('v-tick').dataset.text === String(r.rows[r.at].tick);
    }, null, {timeout: waitMs});
    return page.evaluate(() => {
      const v = window.__view;
      const row = v.replay.rows[v.replay.at];
      const q = v.board.quaternion;
      return {
        v: row.v, tick: row.tick, source: v.boardSource, label: document.getElementById('board-source').textContent,
        corrected: document.getElementById('v-yaw_corrected').textContent, shown: ['v-accel_x', 'v-roll', 'v-pitch', 'v-yaw'].map((id) => document.getElementById(id).dataset.text),
        q: [q.w, q.x, q.y, q.z], liveTick: v.latest.tick,
      };
    });
  };
  const attitude = (at) => [7, 8, 9].map((i) => parseFloat(at.v[i]));
  const before = await seekTo(moment / 1000 - 4);
  const after = await seekTo(moment / 1000 + 4);
  for (const at of [before, after]) {
    assert.deepEqual(at.shown, [at.v[1], at.v[7], at.v[8], at.v[9]]);
    // An event's file holds the monitor's attitude alone: the board draws
    // that, and the corrected values have none to show.
    assert.deepEqual([at.source, at.label, at.corrected], ['monitor', 'the monitor\'s attitude', '–']);
    assert.ok(at.liveTick > at.tick, 'the live readings kept arriving');
  }
  assert.ok(turnDistance(after.q, attitude(after)) < 1e-6, `the board at ${attitude(after)}`);
  assert.ok(turnDistance(after.q, attitude(before)) > 0.05, `yaw ${attitude(before)[2]}° and ${attitude(after)[2]}°`);
  assert.ok(after.tick - before.tick > 2000, `ticks ${before.tick} and ${after.tick}`);
  await seekTo(moment / 1000 - 2);

  // Played: the cursor moves on by itself.
  await page.click('#replay-play');
  await page.waitForFunction((t) => window.__view.replay.time > t + 0.5, moment / 1000 - 2, {timeout: waitMs});
  await page.click('#replay-play');

  if (opts.artifacts) {
    await ShootThemes(page, opts.artifacts, 'events');
  }

  // Back to live: the values follow the live readings again, the sensor's banner names no replay.
  await page.click('#replay-back');
  await page.waitForFunction(() => window.__view.replay === null && document.getElementById('replay').hidden
    && document.getElementById('plot-state').dataset.state === 'live'
    && Number(document.getElementById('v-tick').dataset.text) > window.__view.latest.tick - 500, null, {timeout: waitMs});
  assert.deepEqual(await page.evaluate(() => [document.getElementById('s-replay').hidden,
    document.querySelector('#sensor .sensor-now').hidden, document.getElementById('sensor').dataset.replay]), [true, true, '']);
  // Live, the board draws the view's corrected attitude again.
  await page.waitForFunction(() => window.__view.boardSource === 'corrected'
    && document.getElementById('board-source').textContent === 'corrected attitude', null, {timeout: waitMs});

  // The freeze: no peak in the list; shown, the bar says how long the
  // readings stayed unchanged (from the power loss, 0.5 s before the moment,
  // to the file's end 5 s after it) and the sensor's banner that the sensor
  // was frozen at that moment.
  await page.waitForSelector('#ev-table tr[data-kind="frozen"]', {timeout: waitMs});
  const frozenCells = await page.evaluate(() => [...document.querySelector('#ev-table tr[data-kind="frozen"]').cells]
    .map((c) => c.textContent));
  assert.equal(frozenCells[2], '–', 'a freeze has no peak');
  await page.click('#ev-table tr[data-kind="frozen"] .ev-open');
  await page.waitForFunction(() => window.__view.replay && window.__view.replay.event.kind === 'frozen'
    && document.getElementById('replay').dataset.state === 'shown', null, {timeout: waitMs});
  const frozen = await page.evaluate(() => ({
    bar: document.getElementById('replay-title').textContent,
    sensor: document.getElementById('s-replay').textContent,
    live: document.getElementById('s-state').dataset.state,
  }));
  console.log(`${frozen.bar} | ${frozen.sensor}`);
  assert.doesNotMatch(frozen.bar, /peak/);
  const unchanged = /readings unchanged for (at least )?(\d+\.\d\d) s/.exec(frozen.bar);
  assert.ok(unchanged && Number(unchanged[2]) >= 5 && Number(unchanged[2]) <= 10.5, frozen.bar);
  assert.equal(frozen.sensor, `Replay of the freeze at ${frozenCells[0].slice(0, 8)}. At that moment: sensor frozen `
    + '(its readings unchanged for 0.5 s or more). Below: the live state.');
  assert.equal(frozen.live, 'frozen', 'under it, the live state');
  await page.click('#replay-back');

  // The recording: listed once its list is opened, its link downloads it.
  await page.click('#recordings summary');
  await page.waitForSelector('#rec-table tbody tr[data-name]', {timeout: waitMs});
  const recording = await page.evaluate(async () => {
    const link = document.querySelector('#rec-table tbody tr[data-name] a');
    const reply = await fetch(link.getAttribute('href'));
    const bytes = new Uint8Array(await reply.arrayBuffer());
    return {href: link.getAttribute('href'), status: reply.status, magic: [bytes[0], bytes[1]]};
  });
  assert.match(recording.href, /^recordings\/\d{8}T\d{6}Z\.csv\.gz$/);
  assert.deepEqual([recording.status, recording.magic], [200, [0x1f, 0x8b]]);

  assert.deepEqual(browser.problems, []);
  await StopInOrder(browser, monitor, view);
  browser = monitor = view = null;

  // The recording, whole once the view has closed it, carries the corrected
  // attitude: the page's reader takes its columns.
  const recorded = ParseEventCsv(gunzipSync(readFileSync(join(recordDir, recording.href.slice('recordings/'.length)))).toString());
  assert.equal(recorded.error, '');
  assert.ok(recorded.rows.length > 10000 && recorded.rows.every((row) => Array.isArray(row.c) && row.c.length === 3),
    'each recorded row with its corrected roll, pitch and yaw');
  const known = recorded.rows.filter((row) => row.c.every((a) => Number.isFinite(Number(a))));
  assert.ok(known.length > recorded.rows.length - 100, `${known.length} of ${recorded.rows.length} rows with a corrected attitude`);
} finally {
  await CloseLeftOpen(browser, monitor, view);
  rmSync(work, {recursive: true, force: true});
}
