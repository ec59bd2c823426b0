// mpu6050-view's page: reads /events into the page's model (the last minute of
// buckets, the latest reading, the input's figures and the sensor's health)
// and lets its panels paint at most once per animation frame, and only what
// changed. The page only reads from the server. This script is small and
// shows the values at once; the plots (uPlot) and then the 3D board (three.js)
// load after the first values are on screen, or after deferredLatestMs
// without values.
//
// A panel is made by Create<Name>Panel(context), context = {doc, view,
// history, requestPaint, ...}, and answers any of:
//   take(m)       a message of /events, once the model took it
//   paint(now)    draws what changed since (now: performance.now()); returns whether it drew
//   scheme(name)  the colour scheme, 'light' or 'dark'
//   units(id)     the display units (units.js)
//   yaw(offset)   the zero-yaw offset in degrees
//   timeline(refill), stats(on), resize(): the plots' range, the statistics
//                 shown or hidden, the panel's box resized
//   spectrum(s), waterfall(), stored(e): the stream's named events (the
//                 waterfall's rows are the model's)
//   connection(state): the stream's state ('connecting', 'live', 'reconnecting')
//   replay(r, h), cursor(): a stored event shown instead of the live
//                 readings (r: recorded.js, h: its buckets; null: live
//                 again), its cursor moved
import 'uplot/dist/uPlot.min.css';
import './app.css';
import './vibration-panel.css';
import './events-panel.css';
import './trends-panel.css';
import {HistoryBuckets, Yaw} from './channels.js';
import {CreateHistory} from './history.js';
import {CreateModel, InputEnded, ShownCorrected, ShownLatest, TakeBuckets, TakeFigures} from './model.js';
import {OpenStream} from './stream.js';
import {UnitChoices} from './units.js';
import {Recall, Remember} from './prefs.js';
import {CreateTimeline, ResetZoom, SetWindow, TogglePause, ZoomTo} from './timeline.js';
import {CreateControls} from './controls.js';
import {CreateReadoutPanel} from './readout.js';
import {CreateHealthPanel} from './health.js';
import {AddSpectrumRow, TakeWaterfall} from './waterfall.js';

// The plots and the board load this long after the start at the latest, values or not.
const deferredLatestMs = 1500;
// Messages whose buckets wait for the first paint at most (a hidden page paints nothing).
const maxWaiting = 64;
const maxErrorsKept = 20;

function start() {
  const doc = document;
  const history = CreateHistory(HistoryBuckets);
  const darkQuery = matchMedia('(prefers-color-scheme: dark)');
  const state = {
    ...CreateTimeline(),
    yawOffset: 0,
    correctedYawOffset: 0,  // the corrected attitude's yaw starts from a heading of its own
    scheme: Recall('scheme', ['light', 'dark'], ''),  // '' follows the system
    units: Recall('units', UnitChoices.map((u) => u.id), 'monitor'),
    stats: Recall('stats', ['on', 'off'], 'on') === 'on',
    unwrapYaw: Recall('yaw', ['wrapped', 'unwrapped'], 'wrapped') === 'unwrapped',
  };
  const view = CreateModel(state);
  window.__view = view;
  // What went wrong on the page, kept for a look from outside (a browser's
  // console is not always at hand): the first few are what matter.
  const noteError = (text) => {
    if (view.errors.length < maxErrorsKept) view.errors.push(text);
  };
  window.addEventListener('error', (e) => noteError(`${e.message} (${e.filename}:${e.lineno})`));
  window.addEventListener('unhandledrejection', (e) => noteError(`unhandled rejection: ${e.reason}`));

  let paintPending = false;
  const panels = [];
  const requestPaint = () => {
    if (!paintPending) {
      paintPending = true;
      requestAnimationFrame(paint);
    }
  };
  const schemeName = () => ((state.scheme ? state.scheme === 'dark' : darkQuery.matches) ? 'dark' : 'light');
  const each = (method, ...args) => {
    for (const p of panels) p[method]?.(...args);
  };
  // A panel joins with the page's current choices.
  const add = (panel) => {
    panels.push(panel);
    panel.scheme?.(schemeName());
    panel.units?.(state.units);
    panel.yaw?.(state.yawOffset);
    panel.resize?.();
    requestPaint();
    return panel;
  };
  // A stored event shown instead of the live readings, or live again (null).
  const showReplay = (r, h) => {
    view.replay = r;
    if (!r) resetZoom();  // a zoom into the event
    controls.timeline(state, InputEnded(view), r !== null);
    each('replay', r, h);
    requestPaint();
  };
  const replayMoved = () => {
    each('cursor');
    requestPaint();
  };
  const context = {doc, view, history, requestPaint, showReplay, replayMoved};

  // The values first: their panels, and the stream opened before anything
  // else is set up, so that its first message can come with the first frame.
  add(CreateReadoutPanel(context));
  add(CreateHealthPanel(context));
  OpenStream('events', onMessage, (s) => {
    view.connection = s;
    each('connection', s);
  }, {
    spectrum: (s) => { view.spectrum = s; AddSpectrumRow(view.waterfall, s); each('spectrum', s); },
    waterfall: (w) => { TakeWaterfall(view.waterfall, w); each('waterfall'); },
    stored: (e) => each('stored', e),
  });

  const timelineChanged = (refill) => {
    if (refill === null) return;
    controls.timeline(state, InputEnded(view), view.replay !== null);
    each('timeline', refill);
    requestPaint();
  };
  const setRange = (t0, t1) => timelineChanged(ZoomTo(state, t0, t1));
  const resetZoom = () => timelineChanged(ResetZoom(state));

  function applyScheme() {
    const name = schemeName();
    doc.documentElement.dataset.theme = name;
    controls.scheme(name === 'dark');
    each('scheme', name);
    requestPaint();
  }
  // Zero yaw: the shown heading of both attitudes becomes 0.
  function setYawOffset(offset, corrected) {
    state.yawOffset = offset;
    state.correctedYawOffset = corrected;
    controls.yaw(offset !== 0 || corrected !== 0);
    each('yaw', offset);
    requestPaint();
  }
  function showStats() {
    controls.stats(state.stats);
    each('stats', state.stats);
  }
  const controls = CreateControls(doc, state, {
    window: (seconds) => timelineChanged(SetWindow(state, seconds)),
    pause: () => timelineChanged(TogglePause(state)),
    zoomReset: resetZoom,
    units: (id) => {
      state.units = id;
      Remember('units', id);
      each('units', id);
    },
    stats: () => {
      state.stats = !state.stats;
      Remember('stats', state.stats ? 'on' : 'off');
      showStats();
    },
    theme: () => {
      state.scheme = schemeName() === 'dark' ? 'light' : 'dark';
      Remember('scheme', state.scheme);
      applyScheme();
    },
    zeroYaw: () => {
      const latest = ShownLatest(view);
      const yaw = latest && Array.isArray(latest.v) ? parseFloat(latest.v[Yaw]) : NaN;
      const corrected = ShownCorrected(view);
      const correctedYaw = corrected ? corrected[2] : NaN;
      if (Number.isFinite(yaw) || Number.isFinite(correctedYaw)) {
        setYawOffset(Number.isFinite(yaw) ? yaw : state.yawOffset,
          Number.isFinite(correctedYaw) ? correctedYaw : state.correctedYawOffset);
      }
    },
    clearYaw: () => setYawOffset(0, 0),
  });
  darkQuery.addEventListener('change', applyScheme);

  // The plots, then the board, each a script of its own, each in idle time:
  // the frame that shows the first values is drawn before they load.
  const idle = (fn) => (window.requestIdleCallback ? requestIdleCallback(fn, {timeout: 200}) : setTimeout(fn, 0));
  // A script that could not be fetched (the view went away meanwhile) is not
  // fetched again by the browser: the page says so where the panel would be.
  const unloaded = (id) => (error) => {
    const what = id === 'board-note' ? 'the board' : 'the plots';
    console.error(`${what} could not be loaded:`, error);
    noteError(`${what} could not be loaded: ${error}`);
    const note = doc.getElementById(id);
    note.textContent = 'This part of the page could not be loaded; reload the page to try again.';
    note.hidden = false;
  };
  let deferred = false;
  function loadDeferred() {
    if (deferred) return;
    deferred = true;
    idle(() => import('./plots-panel.js').then(({CreatePlotsPanel, CreateSpectrumPanel, CreateEventsPanel, CreateSeverityPanel, CreateTrendsPanel}) => {
      add(CreatePlotsPanel({...context, setRange, resetZoom}));
      add(CreateSpectrumPanel(context));
      add(CreateSeverityPanel(context));
      add(CreateEventsPanel(context));
      add(CreateTrendsPanel(context));
      showStats();
      idle(() => import('./board-panel.js').then(({CreateBoardPanel}) => add(CreateBoardPanel(context)), unloaded('board-note')));
    }, unloaded('plot-hint')));
  }
  setTimeout(loadDeferred, deferredLatestMs);

  // The buckets of the messages before the first paint wait until after it:
  // taking in the kept minute that a new connection gets (in messages of 500
  // buckets) would hold up the first values on a slow device.
  let waiting = [];
  let paintedOnce = false;
  const takeWaiting = () => {
    for (const m of waiting) TakeBuckets(history, m);
    for (const m of waiting) each('take', m);  // the panels see the buckets now in
    waiting = null;
  };

  function onMessage(m) {
    const wasEnded = InputEnded(view);
    TakeFigures(view, m);
    if (waiting && waiting.length < maxWaiting) {
      waiting.push(m);
    } else {
      if (waiting) takeWaiting();
      TakeBuckets(history, m);
    }
    each('take', m);
    if (InputEnded(view) !== wasEnded) timelineChanged(false);
    requestPaint();
  }

  function paint() {
    paintPending = false;
    if (waiting && paintedOnce) takeWaiting();
    const now = performance.now();
    let drew = false;
    for (const p of panels) {
      if (p.paint(now)) drew = true;
    }
    if (drew) view.frames++;
    if (waiting && view.messages > 0) {
      paintedOnce = true;
      requestPaint();
    }
    if (view.latest) loadDeferred();
  }

  const observer = new ResizeObserver(() => each('resize'));
  observer.observe(doc.getElementById('board-box'));
  observer.observe(doc.getElementById('plots'));
  observer.observe(doc.getElementById('spectrum'));

  applyScheme();
  showStats();
  controls.timeline(state, false);
}

start();
