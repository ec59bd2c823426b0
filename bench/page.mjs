// What the page costs in a browser (run by bench/view): the monitor on the
// simulated sensor in a wobble at 1 kHz piped into mpu6050-view, the page in
// Debian's headless Chromium with software WebGL (SwiftShader) at 1280x800.
// First, with a minute of input kept by the view, the start-up: from navigation
// to the first value on screen and to the plots filled with their window, over
// a few loads. Then: frames drawn per second (window.__view.frames) over the run and its
// slowest 10 s, messages handled per second, and the JS heap after a forced
// garbage collection (CDP) at the start and the end of the run, and how busy
// the page's main thread was (CDP Performance metrics). Exits 1 when the heap
// grew by more than 2 MB or the console showed an error; with --strict also
// below 30 frames/s (a figure that depends on the machine's load).
//
// Usage: node bench/page.mjs --monitor BIN --sim LIB --view BIN --node-modules DIR
//        [--minutes M] [--report FILE] [--strict] [--screenshot PNG] [--loads N]
// --screenshot: the page as it looks after the warm-up (docs/view.png is one,
// made smaller with optipng -o7 -strip all).
import {appendFileSync} from 'node:fs';
import {setTimeout as sleep} from 'node:timers/promises';
import {OpenBrowser, ParseCommandLine, StartMonitor, StartView, Viewport} from '../tests/browser/session.mjs';

const minFps = 30;
const maxHeapGrowth = 2 * 1024 * 1024;  // bytes
const warmUpMs = 15000;  // the plots' 10 s window fills, the code is compiled
const sampleMs = 10000;
const motion = 'wobble:25,4';
const keptMs = 61000;  // the view's kept minute, full before the first load
const filledSeconds = 9.5;  // of the default 10 s window

const opts = ParseCommandLine({
  minutes: {type: 'string', default: '1'}, report: {type: 'string'}, screenshot: {type: 'string'},
  strict: {type: 'boolean', default: false}, loads: {type: 'string', default: '3'},
});
const runMs = Number(opts.minutes) * 60000;
if (!(runMs > 0)) throw new Error('--minutes: a positive number of minutes');

function say(text) {
  console.log(text);
  if (opts.report) appendFileSync(opts.report, text + '\n');
}

const view = await StartView(opts);
const monitor = StartMonitor(opts, view, {MOTION: motion});
const browser = await OpenBrowser(opts);
try {
  const {page, context} = browser;
  const cdp = await context.newCDPSession(page);
  const heap = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize;
  };
  await cdp.send('Performance.enable');
  const busy = async () => {
    const {metrics} = await cdp.send('Performance.getMetrics');
    const get = (name) => metrics.find((m) => m.name === name)?.value ?? NaN;
    return {task: get('TaskDuration'), script: get('ScriptDuration')};
  };
  const counts = () => page.evaluate(() => ({frames: window.__view.frames, messages: window.__view.messages,
    groups: window.__view.stats ? window.__view.stats.groups : 0, webgl: window.__view.webgl}));

  // Times since navigation, taken in the page at the animation frame that
  // shows them: the first value's text, and the plots holding the window up
  // to the present (the server sends the kept minute 500 buckets a message).
  await page.addInitScript((need) => {
    const t = {firstValue: NaN, plotsFilled: NaN};
    window.__startup = t;
    const poll = () => {
      const tick = document.getElementById('v-tick');
      if (Number.isNaN(t.firstValue) && tick && tick.dataset.text) t.firstValue = performance.now();
      const d = window.__view && window.__view.plots.accel && window.__view.plots.accel.data;
      // Filled: the window full and its newest bucket within half a second of
      // the server's clock, i.e. the whole kept minute has arrived.
      const n = d && d[0] ? d[0].length : 0;
      const now = window.__view && window.__view.stats ? window.__view.stats.t : Infinity;
      if (Number.isNaN(t.plotsFilled) && n > 0 && d[0][n - 1] - d[0][0] >= need && d[0][n - 1] >= now - 0.5) {
        t.plotsFilled = performance.now();
      }
      if (Number.isNaN(t.firstValue) || Number.isNaN(t.plotsFilled)) requestAnimationFrame(poll);
    };
    requestAnimationFrame(poll);
  }, filledSeconds);
  await sleep(keptMs);
  const startups = [];
  for (let i = 0; i < Number(opts.loads); i++) {
    if (i === 0) await page.goto(view.url); else await page.reload();
    await page.waitForFunction(() => window.__startup && !Number.isNaN(window.__startup.plotsFilled), null,
      {timeout: 60000, polling: 100});
    startups.push(await page.evaluate(() => window.__startup));
  }
  await page.waitForSelector('#h-stream[data-state="running"]');
  await sleep(warmUpMs);
  if (opts.screenshot) await page.screenshot({path: opts.screenshot});
  const heap0 = await heap();
  const busy0 = await busy();
  const first = await counts();
  const t0 = performance.now();
  let previous = {...first, t: t0};
  let slowest = Infinity;
  while (performance.now() - t0 < runMs) {
    await sleep(Math.min(sampleMs, runMs - (performance.now() - t0)));
    const now = {...await counts(), t: performance.now()};
    slowest = Math.min(slowest, (now.frames - previous.frames) * 1000 / (now.t - previous.t));
    previous = now;
  }
  const seconds = (previous.t - t0) / 1000;
  const busy1 = await busy();
  const heap1 = await heap();
  const fps = (previous.frames - first.frames) / seconds;
  const mark = (ok) => (ok ? '' : '   MISSED');
  const fpsOk = fps >= minFps;
  const heapOk = heap1 - heap0 <= maxHeapGrowth;
  const mib = (bytes) => (bytes / 1048576).toFixed(2) + ' MB';

  say(`the page in headless Chromium (${opts.minutes} min, ${Viewport.width}x${Viewport.height}, ${first.webgl} WebGL),`
    + ` the monitor on the simulated sensor (${motion}) into the view`);
  const ms = (list) => list.map((v) => (v / 1000).toFixed(2)).join(', ') + ' s';
  say(`  start-up with a minute kept, ${startups.length} loads: first value on screen ${ms(startups.map((t) => t.firstValue))}`
    + `; plots filled ${ms(startups.map((t) => t.plotsFilled))} (both after navigation)`);
  say(`  input ${((previous.groups - first.groups) / seconds).toFixed(0)} groups/s,`
    + ` ${((previous.messages - first.messages) / seconds).toFixed(1)} messages/s handled`);
  say(`  frames drawn: ${fps.toFixed(1)}/s over the run, slowest 10 s ${slowest.toFixed(1)}/s (target >= ${minFps})${mark(fpsOk)}`);
  say(`  the page's main thread busy ${(100 * (busy1.task - busy0.task) / seconds).toFixed(0)}% of the time,`
    + ` ${(100 * (busy1.script - busy0.script) / seconds).toFixed(0)}% in scripts`);
  say(`  JS heap after GC: ${mib(heap0)} at the start, ${mib(heap1)} at the end: ${heap1 >= heap0 ? '+' : '-'}`
    + `${mib(Math.abs(heap1 - heap0))} (target <= +${mib(maxHeapGrowth)})${mark(heapOk)}`);
  if (browser.problems.length) say('  console: ' + browser.problems.join('; ') + mark(false));
  const ok = (fpsOk || !opts.strict) && heapOk && browser.problems.length === 0;
  if (!ok) say('FAIL: a target was missed');
  process.exitCode = ok ? 0 : 1;
} finally {
  await browser.close();
  await monitor.stop();
  await view.stop();
}
