// How soon a first visit shows the values: the monitor on the simulated
// sensor in a wobble piped into mpu6050-view, which first keeps a whole
// minute (the largest first messages); then, --runs times, a new headless
// Chromium with a new profile (software WebGL, 1280x800) opens the page once,
// cold. Each run takes, from navigation: the HTML in, app.js in (the
// browser's resource timing), DOMContentLoaded, /events open and its first
// message, and the temperature shown (#v-temp_c got the monitor's text, in
// an animation frame that paints it) and the next animation frame. Prints
// each run, the median and the worst, with the load average of the machine
// beside each run; it reports only, whatever the times (they depend on the
// machine and its load). Exits 1 only when a run showed no value at all or
// the console showed an error.
//
// --compare BIN: a second build of the view (e.g. the one before a change),
// run beside the first, their runs alternating so that both meet the same
// load. --cpu-slowdown N: the page's CPU slowed down N times (Chromium's own
// throttling), for a slower device than the machine at hand.
//
// Usage: node bench/first-value.mjs --monitor BIN --sim LIB --view BIN --node-modules DIR
//        [--runs N] [--report FILE] [--kept-ms MS] [--compare BIN] [--cpu-slowdown N]
import {appendFileSync} from 'node:fs';
import {loadavg} from 'node:os';
import {setTimeout as sleep} from 'node:timers/promises';
import {OpenBrowser, ParseCommandLine, StartMonitor, StartView} from '../tests/browser/session.mjs';

const motion = 'wobble:25,4';
const showTimeoutMs = 30000;

const opts = ParseCommandLine({
  runs: {type: 'string', default: '10'}, report: {type: 'string'}, 'kept-ms': {type: 'string', default: '61000'},
  compare: {type: 'string'}, 'cpu-slowdown': {type: 'string', default: '1'},
});
const runs = Number(opts.runs);
if (!(runs > 0)) throw new Error('--runs: a positive number');
const slowdown = Number(opts['cpu-slowdown']);
if (!(slowdown >= 1)) throw new Error('--cpu-slowdown: a factor of 1 or more');

function say(text) {
  console.log(text);
  if (opts.report) appendFileSync(opts.report, text + '\n');
}

// Taken in the page: when the temperature got the monitor's text (a mutation
// observer: the text is painted in the frame that set it), the animation frame
// after that, and when the stream opened and its first message came.
function watchTemperature() {
  const t = {opened: NaN, message: NaN, set: NaN, frame: NaN};
  window.__firstValue = t;
  const Native = window.EventSource;
  window.EventSource = function (...args) {
    const source = new Native(...args);
    source.addEventListener('open', () => { if (Number.isNaN(t.opened)) t.opened = performance.now(); });
    source.addEventListener('message', () => { if (Number.isNaN(t.message)) t.message = performance.now(); });
    return source;
  };
  Object.assign(window.EventSource, {CONNECTING: 0, OPEN: 1, CLOSED: 2});
  window.EventSource.prototype = Native.prototype;
  const shown = () => {
    const e = document.getElementById('v-temp_c');
    return e !== null && e.dataset.text !== undefined && e.dataset.text !== '';
  };
  const observer = new MutationObserver(() => {
    if (!shown()) return;
    t.set = performance.now();
    observer.disconnect();
  });
  observer.observe(document, {subtree: true, childList: true, characterData: true, attributes: true});
  const poll = () => {
    if (shown()) {
      t.frame = performance.now();
      console.info('first value shown');  // no polling from outside: it would take the page's time
    } else {
      requestAnimationFrame(poll);
    }
  };
  requestAnimationFrame(poll);
}

async function oneRun(url) {
  const browser = await OpenBrowser(opts);
  try {
    const {page, context} = browser;
    if (slowdown !== 1) {
      const cdp = await context.newCDPSession(page);
      await cdp.send('Emulation.setCPUThrottlingRate', {rate: slowdown});
    }
    await page.addInitScript(watchTemperature);
    const load = loadavg()[0];
    const shown = page.waitForEvent('console', {predicate: (m) => m.text() === 'first value shown', timeout: showTimeoutMs});
    await page.goto(url, {waitUntil: 'commit'});
    await shown;
    const t = await page.evaluate(() => {
      const nav = performance.getEntriesByType('navigation')[0];
      const app = performance.getEntriesByType('resource').find((r) => new URL(r.name).pathname.endsWith('/app.js'));
      return {html: nav.responseEnd, app: app ? app.responseEnd : NaN, dom: nav.domContentLoadedEventStart,
        ...window.__firstValue};
    });
    return {...t, load, problems: browser.problems};
  } finally {
    await browser.close();
  }
}

const median = (list) => {
  const s = [...list].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const ms = (v) => (Number.isNaN(v) ? '–' : v.toFixed(0).padStart(5) + ' ms');
const figures = [
  ['HTML in', 'html'], ['app.js in', 'app'], ['DOMContentLoaded', 'dom'], ['/events open', 'opened'],
  ['first message', 'message'], ['temperature shown', 'set'], ['the frame after it', 'frame'],
];

// The views to compare (--compare: another build, e.g. the one before a
// change), each with its own monitor; their runs alternate, so that both
// meet the same load.
const builds = [{name: 'view', bin: opts.view}];
if (opts.compare) builds.push({name: 'compare', bin: opts.compare});
let failed = false;
try {
  for (const b of builds) {
    b.view = await StartView({...opts, view: b.bin});
    b.monitor = StartMonitor(opts, b.view, {MOTION: motion});
    b.results = [];
  }
  await sleep(Number(opts['kept-ms']));
  for (let i = 0; i < runs; i++) {
    for (const b of builds) {
      const r = await oneRun(b.view.url);
      b.results.push(r);
      say(`  ${b.name} run ${String(i + 1).padStart(2)}: HTML ${ms(r.html)}, app.js ${ms(r.app)}, DOMContentLoaded ${ms(r.dom)},`
        + ` /events open ${ms(r.opened)}, first message ${ms(r.message)}, temperature shown ${ms(r.set)}`
        + ` (next frame ${ms(r.frame)})   load ${r.load.toFixed(2)}`);
      if (r.problems.length) {
        say('    console: ' + r.problems.join('; '));
        failed = true;
      }
    }
  }
  for (const b of builds) {
    say(`${b.bin}: first visit, ${runs} runs, each in a new Chromium with a new profile`
      + `${slowdown === 1 ? '' : `, its CPU ${slowdown}x slowed down`} (the view holding a minute, ${motion}):`);
    for (const [name, key] of figures) {
      const v = b.results.map((r) => r[key]);
      say(`  ${name}: median ${median(v).toFixed(0)} ms, worst ${Math.max(...v).toFixed(0)} ms`);
    }
    const loads = b.results.map((r) => r.load);
    say(`  load average (1 min) at the runs: ${Math.min(...loads).toFixed(2)} to ${Math.max(...loads).toFixed(2)}`);
  }
} catch (e) {
  say('FAIL: ' + e.message);
  failed = true;
} finally {
  for (const b of builds) {
    if (b.monitor) await b.monitor.stop();
    if (b.view) await b.view.stop();
  }
}
process.exitCode = failed ? 1 : 0;
