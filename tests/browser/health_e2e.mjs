// End to end in headless Chromium: the sensor's health for a faulty stream.
// The monitor runs on the simulated sensor with a real chip's noise; a
// stretch of its reads fails, then the chip loses power and freezes. The page
// must say "sensor frozen" with the advice to restart the monitor, count the
// failed reads per reading, mark them on the plots, and keep its console
// clean; the view must have written one line per change of state, not one
// per group. A screenshot is kept for a look.
//
// Usage: node health_e2e.mjs --monitor BIN --sim LIB --view BIN --node-modules DIR
//        --artifacts DIR [--preload-first LIB] [--launcher ARG ...]
import assert from 'node:assert/strict';
import {mkdirSync} from 'node:fs';
import {join} from 'node:path';
import {CloseLeftOpen, OpenBrowser, ParseCommandLine, StartMonitor, StartView, StopInOrder} from './session.mjs';

const opts = ParseCommandLine({artifacts: {type: 'string'}, python: {type: 'string'}});  // --python: unused here
const waitMs = 60000;  // slow under qemu and the sanitizers

// Every read of ticks 3001 on fails for a while (a failed read ends its
// line's transfer, so three reads a tick: about 1,500 ticks, long enough for
// most reads of the last 2 s to fail); the chip falls asleep at tick 6000.
// Both after the view's grace at the start (2 s from the first group), in
// which it holds the readings' bad states quiet.
const faultyReads = '48001-52500:EIO';
const powerLossTick = 6000;

let view = null;
let monitor = null;
let browser = null;
try {
  view = await StartView(opts);
  browser = await OpenBrowser(opts);
  const {page} = browser;
  await page.goto(view.url);
  await page.waitForSelector('#h-conn[data-state="live"]');
  monitor = StartMonitor(opts, view, {MOTION: 'wobble:25,4', NOISE: 'chip', SEED: 5, READ_ERRNO: faultyReads,
    POWER_LOSS: powerLossTick});

  await page.waitForFunction(() => document.getElementById('s-state').dataset.state === 'frozen',
    null, {timeout: waitMs});
  // The counts are refreshed with the readout; wait until they carry the burst.
  await page.waitForFunction(() => Number(document.getElementById('s-total-rate').dataset.value) > 0,
    null, {timeout: waitMs});
  const shown = await page.evaluate(() => {
    const text = (id) => document.getElementById(id).textContent;
    return {
      state: text('s-state'), reason: text('s-reason'), advice: text('s-advice'),
      adviceShown: !document.getElementById('s-advice').hidden,
      totals: ['temperature', 'acceleration', 'rate'].map((r) => Number(document.getElementById('s-total-' + r).dataset.value)),
      minute: ['temperature', 'acceleration', 'rate'].map((r) => text('s-minute-' + r)),
      health: window.__view.health,
      marked: window.__view.marks.count,
    };
  });
  assert.equal(shown.state, 'sensor frozen');
  assert.match(shown.reason, /lost power/);
  assert.ok(shown.adviceShown);
  assert.match(shown.advice, /restart the monitor/);
  // Every reading failed in every faulty tick: near 1,500 each.
  for (const n of shown.totals) assert.ok(n > 1400 && n <= 1500, `failed reads ${shown.totals}`);
  assert.deepEqual(shown.minute.map((t) => t.replace(/,/g, '')), shown.totals.map(String), 'all within the last minute');
  assert.ok(shown.marked > 0, 'buckets with failed reads are kept for the plots');
  assert.ok(shown.health.marks !== undefined);

  // The marks are drawn: red pixels along the bottom of the rate plot.
  const red = await page.evaluate(() => {
    const u = window.__view.plots.rate;
    const c = u.ctx.canvas;
    const {left, top, width, height} = u.bbox;
    const row = c.getContext('2d').getImageData(left, top + height - 2, width, 1).data;
    let n = 0;
    for (let i = 0; i < row.length; i += 4) if (row[i] > 180 && row[i + 1] < 80 && row[i + 2] < 80) n++;
    return n;
  });
  assert.ok(red > 0, 'failure marks drawn on the rate plot');
  assert.deepEqual(browser.problems, [], 'the console stays clean');

  if (opts.artifacts) {
    mkdirSync(opts.artifacts, {recursive: true});
    const shot = join(opts.artifacts, 'health.png');
    await page.screenshot({path: shot});
    console.log('screenshot: ' + shot);
  }
  await StopInOrder(browser, monitor, view);
  browser = monitor = null;
  // One line a change of state: ok → failing → degraded → frozen (→ ended),
  // perhaps a stall at the start; never one a group.
  const changes = view.stderr().split('\n').filter((l) => l.startsWith('view: sensor '));
  console.log(changes.join('\n'));
  assert.ok(changes.length >= 3 && changes.length <= 12, changes.join('\n'));
  assert.ok(changes.some((l) => l.startsWith('view: sensor failing: ')));
  assert.ok(changes.some((l) => l.startsWith('view: sensor frozen: ')));
  view = null;
} finally {
  await CloseLeftOpen(browser, monitor, view);
}
