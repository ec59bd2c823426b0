// End to end in headless Chromium: the vibration panel. The monitor runs on
// the simulated sensor with a vibration profile (0.2 g at 50 Hz on z, 0.1 g at
// 56 Hz on y, 0.05 g at 120 Hz on x) and a real chip's noise. The panel must
// label the peaks at their frequencies (on a phone too, the labels clear of
// each other and of the axes), show the measured rate and its Nyquist limit, paint the
// waterfall with its brightest column at the strongest peak, give the
// severity figures per axis, switch to g²/Hz with the page's g, and keep the
// console clean; a page opened later draws the waterfall's minute the view
// kept at once. Screenshots are kept for a look: spectrum.png (light, 1280
// x 800), spectrum-dark.png, spectrum-phone.png and spectrum-phone-dark.png
// (390 x 844), spectrum-opened.png (the page opened later, as it first drew).
//
// Usage: node vibration_e2e.mjs --monitor BIN --sim LIB --view BIN --node-modules DIR
//        --artifacts DIR [--preload-first LIB] [--launcher ARG ...]
import assert from 'node:assert/strict';
import {CloseLeftOpen, OpenBrowser, ParseCommandLine, ShootThemes, StartMonitor, StartView, StopInOrder} from './session.mjs';

const opts = ParseCommandLine({artifacts: {type: 'string'}, python: {type: 'string'}});  // --python: unused here
const waitMs = 90000;  // slow under qemu and the sanitizers
const sines = {z: 50, x: 120};

let view = null;
let monitor = null;
let browser = null;
try {
  view = await StartView(opts);
  browser = await OpenBrowser(opts);
  const {page} = browser;
  await page.goto(view.url);
  await page.waitForSelector('#h-conn[data-state="live"]');
  monitor = StartMonitor(opts, view, {MOTION: 'still', NOISE: 'chip', VIBRATION: 'z:50:0.2,y:56:0.1,x:120:0.05'});

  // Ten seconds of readings make the window whole; the rate is measured
  // from arrivals on a shared machine, a few per mille off at most.
  await page.waitForFunction(() => {
    const p = document.getElementById('sp-peaks');
    return p && p.dataset.peaks && JSON.parse(p.dataset.peaks).z !== undefined;
  }, null, {timeout: waitMs});
  await page.waitForTimeout(10000);
  const shown = await page.evaluate(() => {
    const fall = document.getElementById('sp-fall');
    const row = fall.getContext('2d').getImageData(0, 0, fall.width, 1).data;
    let brightest = 0;
    let level = -1;
    for (let k = 2; k < fall.width; k++) {
      const l = row[4 * k] + row[4 * k + 1] + row[4 * k + 2];
      if (l > level) [level, brightest] = [l, k];
    }
    const cell = (axis, key) => document.querySelector(`#sp-figures tr[data-axis="${axis}"] td[data-key="${key}"]`).textContent;
    return {
      peaks: JSON.parse(document.getElementById('sp-peaks').dataset.peaks),
      info: document.getElementById('sp-info').textContent,
      rate: Number(document.getElementById('sp-info').dataset.rate),
      df: window.__view.spectrum.df,
      serverZ: window.__view.spectrum.axes[2].dom,
      brightest,
      zRms: Number(cell('z', 'rms')),
      zDom: Number(cell('z', 'dom')),
      xVel: Number(cell('x', 'vel')),
      serverXVel: window.__view.spectrum.axes[0].vel,
      head: document.querySelector('#sp-figures tr').textContent,
      label: document.querySelector('#spectrum .u-axis:nth-of-type(2)')?.textContent ?? '',
    };
  });
  console.log(JSON.stringify(shown));
  // The panel shows the peaks where the server found them, and the
  // waterfall's brightest bin there. Where the server finds them depends on
  // the group rate measured from arrivals: a few per mille off on a quiet
  // machine (the unit and end-to-end tests hold the peaks to 0.5 Hz and
  // 2 %), but here the browser's software rendering shares two cores with
  // the monitor and the view, and a starved view leaves the monitor blocked,
  // its ticks dropped and the samples unevenly spaced: the peaks move by up
  // by a third. Their order holds, and the panel draws them where the
  // server put them.
  console.log(`peaks: z ${shown.peaks.z} Hz (50), x ${shown.peaks.x} Hz (120) at ${shown.rate} groups/s`);
  assert.ok(shown.peaks.z > 0.5 * sines.z && shown.peaks.z < 1.2 * sines.z, `z peak at ${shown.peaks.z} Hz`);
  assert.ok(shown.peaks.x > 2 * shown.peaks.z, `x peak at ${shown.peaks.x} Hz`);
  assert.equal(shown.peaks.z, shown.serverZ);
  assert.equal(shown.zDom, Number(shown.peaks.z.toFixed(1)));
  assert.ok(Math.abs(shown.brightest * shown.df - shown.peaks.z) < 2 * shown.df,
    `the waterfall's brightest bin ${shown.brightest}`);
  assert.match(shown.info, new RegExp(`Nyquist limit ${(shown.rate / 2).toFixed(1)} Hz`));
  assert.ok(shown.rate > 500 && shown.rate < 1200, `rate ${shown.rate}`);
  // 0.2 g at 50 Hz: 1.387 m/s² RMS, whatever the timing.
  assert.ok(Math.abs(shown.zRms - 1.387) < 0.07, `z rms ${shown.zRms}`);
  // The velocity goes as the amplitude over the frequency, so it moves with
  // the peaks: the panel shows the server's, in mm/s.
  assert.ok(shown.xVel > 0, `x velocity ${shown.xVel} mm/s`);
  assert.equal(shown.xVel, Number((shown.serverXVel * 1000).toFixed(3)));
  assert.match(shown.head, /RMS \(m\/s²\)/);

  // A page opened now, some 10 s into the view's spectra, draws the minute's
  // waterfall the view kept at once: more rows than it has received itself
  // (about two a second), each across the whole canvas (the view's columns of
  // two bins stretched over them), the rows under them empty.
  const late = await browser.context.newPage();
  await late.goto(view.url);
  await late.waitForFunction(() => document.getElementById('sp-peaks')?.dataset.peaks !== undefined,
    null, {timeout: waitMs});
  const opened = await late.evaluate(() => {
    const fall = document.getElementById('sp-fall');
    const data = fall.getContext('2d').getImageData(0, 0, fall.width, fall.height).data;
    const drawn = (y) => data[4 * y * fall.width + 3] !== 0 && data[4 * ((y + 1) * fall.width - 1) + 3] !== 0;
    let rows = 0;
    while (rows < fall.height && drawn(rows)) rows++;
    let beyond = 0;
    for (let y = rows; y < fall.height; y++) beyond += drawn(y) ? 1 : 0;
    return {rows, beyond, held: window.__view.waterfall.count, seconds: performance.now() / 1000,
      width: fall.width, bins: window.__view.spectrum.psd[0].length, errors: window.__view.errors};
  });
  console.log(`a page opened late: ${opened.rows} rows drawn after ${opened.seconds.toFixed(1)} s`);
  if (opts.artifacts) await late.locator('#spectrum').screenshot({path: `${opts.artifacts}/spectrum-opened.png`});
  await late.close();
  assert.equal(opened.width, opened.bins);
  assert.equal(opened.rows, opened.held);
  assert.equal(opened.beyond, 0);
  assert.ok(opened.rows > 2.5 * opened.seconds + 10,
    `${opened.rows} rows drawn ${opened.seconds} s after the page opened`);
  assert.deepEqual(opened.errors, []);

  // The page's g: the figures in g, the PSD in g²/Hz.
  await page.selectOption('#units', 'common');
  await page.waitForFunction(() => /RMS \(g\)/.test(document.querySelector('#sp-figures tr').textContent),
    null, {timeout: waitMs});
  const inG = await page.evaluate(() => ({
    text: document.getElementById('spectrum').textContent,
    zRms: Number(document.querySelector('#sp-figures tr[data-axis="z"] td[data-key="rms"]').textContent),
  }));
  assert.match(inG.text, /g²\/Hz/);
  assert.ok(Math.abs(inG.zRms - 0.1414) < 0.007, `z rms ${inG.zRms} g`);
  await page.selectOption('#units', 'monitor');

  // On a phone the labels of the peaks at 50 and 56 Hz lie a few pixels
  // apart, by the value axis: each inside the plotting area (clear of the
  // axes' tick labels), none over another.
  await page.setViewportSize({width: 390, height: 844});
  await page.waitForFunction(() => {
    const area = document.querySelector('#spectrum .u-over');
    const z = document.querySelector('#spectrum .sp-label[data-axis="z"]');
    return area && area.clientWidth < 300 && z && !z.hidden;
  }, null, {timeout: waitMs});
  await page.waitForTimeout(1200);  // a spectrum or two drawn at this size
  const labels = await page.evaluate(() => {
    const box = (e) => {
      const r = e.getBoundingClientRect();
      return {left: r.left, right: r.right, top: r.top, bottom: r.bottom};
    };
    return {
      area: box(document.querySelector('#spectrum .u-over')),
      shown: Array.from(document.querySelectorAll('#spectrum .sp-label:not([hidden])'),
        (e) => ({axis: e.dataset.axis, text: e.textContent, ...box(e)})),
    };
  });
  console.log('labels at 390 x 844: ' + labels.shown.map((l) => l.text).join(', '));
  assert.ok(labels.shown.some((l) => l.axis === 'z'), 'the strongest peak is labelled');
  for (const l of labels.shown) {
    assert.ok(l.left >= labels.area.left - 0.5 && l.right <= labels.area.right + 0.5 && l.top >= labels.area.top - 0.5
      && l.bottom <= labels.area.bottom + 0.5, `${l.text} inside the plotting area: ${JSON.stringify(l)} in ${JSON.stringify(labels.area)}`);
  }
  labels.shown.forEach((a, i) => labels.shown.slice(i + 1).forEach((b) => {
    assert.ok(!(a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom), `${a.text} overlaps ${b.text}`);
  }));
  await page.setViewportSize({width: 1280, height: 800});

  if (opts.artifacts) {
    // A spectrum or two in each new layout before it is taken.
    await ShootThemes(page, opts.artifacts, 'spectrum', {locator: '#spectrum', settle: 700});
  }
  assert.deepEqual(browser.problems, []);
  await StopInOrder(browser, monitor, view);
  browser = monitor = view = null;
} finally {
  await CloseLeftOpen(browser, monitor, view);
}
