// End to end in headless Chromium: the trends panel over a week of rows
// (trend_week.py, written into the store the view made), with the view
// reading a vibrating simulated sensor beside them. The panel must show the
// store's span downsampled by the server (never more points than half the
// chart's pixels), each with its band, the baseline, the zoom by drag and
// back, the severity line on the vibration panel, and keep the console
// clean. Screenshots are kept for a look: trends.png (light, 1280 x 800),
// trends-dark.png, trends-phone.png and trends-phone-dark.png (390 x 844).
//
// Usage: node trends_e2e.mjs --monitor BIN --sim LIB --view BIN --node-modules DIR
//        --python PY --artifacts DIR [--preload-first LIB] [--launcher ARG ...]
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {mkdtempSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {dirname, join} from 'node:path';
import {fileURLToPath} from 'node:url';
import {CloseLeftOpen, OpenBrowser, ParseCommandLine, ShootThemes, StartMonitor, StartView, StopInOrder} from './session.mjs';

const opts = ParseCommandLine({python: {type: 'string', default: 'python3'}, artifacts: {type: 'string'}});
const here = dirname(fileURLToPath(import.meta.url));
const waitMs = 90000;
const week = 7 * 1440;

const dir = mkdtempSync(join(tmpdir(), 'mpu6050-trends-'));
const db = join(dir, 'trends.db');
let view = null;
let monitor = null;
let browser = null;
try {
  // The store made by the view, a week written into it.
  const maker = await StartView(opts, {args: ['--trends', db]});
  maker.proc.stdin.end();
  assert.equal(await maker.stop(), 0);
  const end = Math.floor(Date.now() / 1000 / 60) * 60 - 120;
  execFileSync(opts.python, [join(here, 'trend_week.py'), db, String(end)]);

  view = await StartView(opts, {args: ['--trends', db, '--machine-class', 'II']});
  browser = await OpenBrowser(opts);
  const {page} = browser;
  await page.goto(view.url);
  monitor = StartMonitor(opts, view, {MOTION: 'still', NOISE: 'chip', VIBRATION: 'x:49.5:0.08'});
  await page.waitForSelector('#trends:not([hidden])', {timeout: waitMs});
  await page.click('#trends button[data-span="7d"]');
  await page.waitForFunction((n) => Number(document.getElementById('tr-status')?.dataset.rows) >= n &&
    window.__view.trends?.range[1] - window.__view.trends?.range[0] > 6 * 86400, week, {timeout: waitMs});
  const shown = await page.evaluate(() => {
    const t = window.__view.trends;
    const plot = document.querySelector('#tr-velocity .tr-plot');
    return {
      points: t.t.length, bucket: t.bucket, width: plot.clientWidth, intervals: t.baseline.intervals,
      median: t.baseline.median.velocity_x, max: Math.max(...t.columns.velocity_x.max.filter((v) => v !== null)),
      status: document.getElementById('tr-status').textContent,
      pressed: document.querySelector('#trends button[aria-pressed="true"]')?.dataset.span,
    };
  });
  console.log(JSON.stringify(shown));
  assert.ok(shown.points > 100 && shown.points <= shown.width / 2 + 1, `${shown.points} points on ${shown.width} px`);
  assert.ok(shown.bucket >= 60 * Math.ceil(week / (shown.width / 2)) - 60, `a point every ${shown.bucket} s`);
  assert.ok(shown.intervals > 800, 'the baseline of the first day');
  assert.ok(shown.max > 2 * shown.median, 'the last day and a half above twice the baseline');
  assert.equal(shown.pressed, '7d');
  assert.match(shown.status, /10\d{3} intervals of 60 s stored/);

  // A drag across the velocity chart zooms into a day; a double-click goes back.
  const over = page.locator('#tr-velocity .u-over');
  const box = await over.boundingBox();
  await page.mouse.move(box.x + box.width * 0.4, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.55, box.y + box.height / 2, {steps: 5});
  await page.mouse.up();
  await page.waitForFunction(() => window.__view.trends.range[1] - window.__view.trends.range[0] < 2 * 86400,
    null, {timeout: waitMs});
  const zoomed = await page.evaluate(() => ({bucket: window.__view.trends.bucket,
    pressed: document.querySelectorAll('#trends button[aria-pressed="true"]').length}));
  assert.ok(zoomed.bucket < shown.bucket, `zoomed: a point every ${zoomed.bucket} s`);
  assert.equal(zoomed.pressed, 0);
  await over.dblclick();
  await page.waitForFunction(() => window.__view.trends.range[1] - window.__view.trends.range[0] > 6 * 86400,
    null, {timeout: waitMs});

  // The zone and the ratio on the vibration panel (0.08 g at 49.5 Hz: 2.5 mm/s, zone B of class II).
  await page.waitForFunction(() => /Zone \(ISO 10816-1, class II\): x B/.test(
    document.getElementById('sp-severity')?.textContent ?? ''), null, {timeout: waitMs});
  // The live spectrum against the baseline's.
  await page.waitForFunction(() => window.__view.spectrum, null, {timeout: waitMs});
  await ShootThemes(page, opts.artifacts, 'trends', {locator: '#trends', settle: 1500});
  assert.deepEqual(browser.problems, []);
  await StopInOrder(browser, monitor, view);
  browser = monitor = view = null;
  console.log('ok: a week of trends shown, zoomed and back; the severity line; screenshots taken');
} catch (e) {
  await CloseLeftOpen(browser, monitor, view);
  throw e;
} finally {
  rmSync(dir, {recursive: true, force: true});
}
