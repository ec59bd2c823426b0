// mpu6050-view's page: reads /events, keeps the last minute of buckets, and
// draws the board, the plots and the readouts at most once per animation frame,
// and only when something changed. The page only reads from the server. The
// values and plots come first: the 3D board is built once they are on screen.
// Choices (colour scheme, units, statistics) are remembered in localStorage.
import 'uplot/dist/uPlot.min.css';
import './app.css';
import {BucketSeconds, ChannelCount, DefaultWindow, HistoryBuckets, Pitch, Roll, WindowChoices, Yaw} from './channels.js';
import {
  AddBucket, BucketIndexAt, BucketSpan, CopyWindow, CreateHistory, CreateWindow, NewestTime, ResyncHistory, WindowStats,
} from './history.js';
import {ShiftYawEnvelopes, ShownYaw, UnwrapYawEnvelopes} from './angles.js';
import {CreateBoardView, RenderBoardView, ResizeBoardView, SetAttitude, SetBoardTheme} from './board.js';
import {
  CreatePlots, DrawPlots, PlotThemes, PlotsPicture, RedrawPlots, ResizePlots, SetPlotUnits, SetUnwrapped, ShowPlotStats,
} from './plots.js';
import {FindReadout, ShowConnection, ShowLatest, ShowStats, ShowYawOffset} from './readout.js';
import {OpenStream} from './stream.js';
import {ShownUnit, UnitChoices} from './units.js';
import {PictureFileName, RecordFileName} from './names.js';
import {PanRange, ZoomRange} from './navigate.js';
import {AddMarks, CreateHealthPanel, CreateMarks, FailureMarks, MarkedReadings, ShowHealth} from './health.js';

// Numbers that change 50 times a second cannot be read; the texts and the
// statistics follow at 10 Hz.
const readoutEveryMs = 100;
// The board is built this long after the start at the latest, values or not.
const boardLatestMs = 1500;
const storePrefix = 'mpu6050-view.';
const coarsePointer = '(pointer: coarse)';
const hints = {
  mouse: 'Drag across a plot to zoom, double-click to reset; while paused the wheel or ← → pan. '
    + 'Click a key to hide a reading, double-click it to show it alone.',
  touch: 'Pinch a plot to zoom, double-tap to reset; while paused drag sideways to pan. '
    + 'Tap a key to hide a reading, long-press it to show it alone.',
};

function recalled(name, choices, fallback) {
  try {
    const v = localStorage.getItem(storePrefix + name);
    return choices.includes(v) ? v : fallback;
  } catch {
    return fallback;
  }
}

function remember(name, value) {
  try {
    localStorage.setItem(storePrefix + name, value);
  } catch {
    // storage off (private mode): the choice lasts as long as the page
  }
}

function scaleRuns(lo, hi, n, factor) {
  for (let i = 0; i < n; i++) {
    lo[i] *= factor;
    hi[i] *= factor;
  }
}

function start() {
  const doc = document;
  const byId = (id) => doc.getElementById(id);
  const history = CreateHistory(HistoryBuckets);
  const shown = CreateWindow(HistoryBuckets);
  const readout = FindReadout(doc);
  const healthPanel = CreateHealthPanel(doc);
  const marks = CreateMarks(HistoryBuckets);
  const boardCanvas = byId('board');
  const boardNote = byId('board-note');
  const controls = {
    window: byId('window'), pause: byId('pause'), zoomReset: byId('zoom-reset'), plotState: byId('plot-state'),
    zeroYaw: byId('zero-yaw'), clearYaw: byId('clear-yaw'), theme: byId('theme'), units: byId('units'),
    stats: byId('show-stats'), picture: byId('save-picture'), hint: byId('plot-hint'), download: byId('download'),
    runBanner: byId('run-banner'),
  };
  const darkQuery = matchMedia('(prefers-color-scheme: dark)');
  const touchQuery = matchMedia(coarsePointer);

  const state = {
    windowSeconds: DefaultWindow,
    paused: false,
    pausedByZoom: false,
    zoom: null,        // {t0, t1} while zoomed
    end: NaN,          // newest time the plots show
    yawOffset: 0,
    scheme: recalled('scheme', ['light', 'dark'], ''),  // '' follows the system
    units: recalled('units', UnitChoices.map((u) => u.id), 'monitor'),
    stats: recalled('stats', ['on', 'off'], 'on') === 'on',
    unwrapYaw: recalled('yaw', ['wrapped', 'unwrapped'], 'wrapped') === 'unwrapped',
    range: null,       // [x0, x1] the plots show
  };
  const dirty = {readout: false, board: true, plots: true, refill: false, size: true, stats: false};
  let paintPending = false;
  let lastReadout = -Infinity;
  let readoutTimer = 0;
  let boardView = null;
  let boardPlanned = false;
  let restartsShown = 0;
  const theme = {...PlotThemes.light};  // the plots read it at every draw

  const view = {
    board: null,
    latest: null,
    stats: null,
    health: null,
    marks,
    frames: 0,
    messages: 0,
    connection: 'connecting',
    webgl: 'pending',
    plots: {},
    windowStats: null,
    host: '',
    state,
  };
  window.__view = view;

  const requestPaint = () => {
    if (!paintPending) {
      paintPending = true;
      requestAnimationFrame(paint);
    }
  };

  const plots = CreatePlots(byId('plots'), {
    onZoom: (t0, t1) => setRange(t0, t1),
    onResetZoom: () => resetZoom(),
    plugins: (kind) => [FailureMarks(marks, MarkedReadings[kind.id] || [])],
    onSeries: () => {
      dirty.stats = true;
      dirty.readout = true;
      plotsChanged(false);
    },
    onUnwrap: () => {
      state.unwrapYaw = !state.unwrapYaw;
      remember('yaw', state.unwrapYaw ? 'unwrapped' : 'wrapped');
      SetUnwrapped(plots, state.unwrapYaw);
      plotsChanged(true);
    },
  }, theme);
  SetUnwrapped(plots, state.unwrapYaw);
  for (const p of plots) view.plots[p.kind.id] = p.u;

  // The 3D board: built once the first values are on screen (or after
  // boardLatestMs), in idle time, so that they never wait for it.
  function createBoard() {
    boardView = CreateBoardView(boardCanvas);
    SetBoardTheme(boardView, doc.documentElement.dataset.theme);
    view.board = boardView.board;
    view.webgl = boardView.ok ? (boardView.software ? 'software' : 'hardware') : 'none';
    if (!boardView.ok) {
      boardNote.textContent = 'This browser cannot draw 3D (WebGL is off); the values and plots still work.';
      boardNote.hidden = false;
    }
    dirty.size = true;
    requestPaint();
  }
  function planBoard() {
    if (boardPlanned) return;
    boardPlanned = true;
    if (window.requestIdleCallback) requestIdleCallback(createBoard, {timeout: 200}); else setTimeout(createBoard, 0);
  }
  setTimeout(planBoard, boardLatestMs);

  function applyScheme() {
    const dark = state.scheme ? state.scheme === 'dark' : darkQuery.matches;
    const name = dark ? 'dark' : 'light';
    doc.documentElement.dataset.theme = name;
    Object.assign(theme, PlotThemes[name]);
    controls.theme.setAttribute('aria-pressed', String(dark));
    RedrawPlots(plots);
    if (boardView) {
      SetBoardTheme(boardView, name);
      dirty.board = true;
      requestPaint();
    }
  }
  darkQuery.addEventListener('change', applyScheme);
  controls.theme.addEventListener('click', () => {
    state.scheme = doc.documentElement.dataset.theme === 'dark' ? 'light' : 'dark';
    remember('scheme', state.scheme);
    applyScheme();
  });

  const showHint = () => {
    controls.hint.textContent = touchQuery.matches ? hints.touch : hints.mouse;
  };
  touchQuery.addEventListener('change', showHint);

  function plotsChanged(refill) {
    dirty.plots = true;
    if (refill) dirty.refill = true;
    const ended = view.stats !== null && view.stats.ended;
    const s = state.zoom ? 'zoomed' : state.paused ? 'paused' : ended ? 'ended' : 'live';
    controls.plotState.textContent = {zoomed: 'zoomed (paused)', paused: 'paused', ended: 'input ended', live: 'live'}[s];
    controls.plotState.dataset.state = s;
    controls.pause.textContent = state.paused ? 'Resume' : 'Pause';
    controls.pause.setAttribute('aria-pressed', String(state.paused));
    controls.zoomReset.disabled = !state.zoom;
    requestPaint();
  }

  function setRange(t0, t1) {
    if (!(t1 > t0)) return;
    state.zoom = {t0, t1};
    if (!state.paused) {
      state.paused = true;
      state.pausedByZoom = true;
      plotsChanged(true);
    } else {
      plotsChanged(false);
    }
  }

  function resetZoom() {
    if (!state.zoom) return;
    state.zoom = null;
    if (state.pausedByZoom) {
      state.paused = false;
      state.pausedByZoom = false;
    }
    plotsChanged(false);
  }

  // Times of the oldest and newest bucket held.
  const heldRange = () => [history.count > 0 ? history.t[history.first] : NaN, NewestTime(history)];

  function pan(fraction) {
    if (!state.range || history.count === 0) return;
    const [t0, t1] = state.range;
    setRange(...PanRange([t0, t1], fraction * (t1 - t0), heldRange()));
  }
  function zoom(factor, at) {
    if (!state.range || history.count === 0) return;
    const [t0, t1] = state.range;
    setRange(...ZoomRange([t0, t1], factor, at ?? (t0 + t1) / 2, heldRange()));
  }

  // Keys on a focused plot: ← → pan (with Shift by half the range), + − zoom, Escape or 0 resets.
  byId('plots').addEventListener('keydown', (e) => {
    if (e.altKey || e.ctrlKey || e.metaKey || !e.target.classList.contains('chart')) return;
    const step = e.shiftKey ? 0.5 : 0.1;
    const actions = {
      ArrowLeft: () => pan(-step), ArrowRight: () => pan(step), '+': () => zoom(0.5), '=': () => zoom(0.5),
      '-': () => zoom(2), Escape: resetZoom, 0: resetZoom,
    };
    const act = actions[e.key];
    if (act) {
      e.preventDefault();
      act();
    }
  });
  // The wheel or a trackpad pans (with Ctrl, or a pinch, zooms) while paused;
  // while live it scrolls the page as usual.
  for (const p of plots) {
    const chart = p.chart;
    chart.tabIndex = 0;
    chart.setAttribute('role', 'img');
    chart.setAttribute('aria-label', `${p.kind.title} plot. Keys: left and right arrows pan, plus and minus zoom, Escape resets`);
    const timeAt = (clientX) => p.u.posToVal(clientX - p.u.over.getBoundingClientRect().left, 'x');
    chart.addEventListener('wheel', (e) => {
      if (!state.paused || !state.range) return;
      e.preventDefault();
      const px = e.deltaMode === 1 ? 16 : 1;
      if (e.ctrlKey) {
        zoom(Math.exp(e.deltaY * px * 0.01), timeAt(e.clientX));
      } else {
        const delta = Math.abs(e.deltaX) > Math.abs(e.deltaY) ? e.deltaX : e.deltaY;
        pan(delta * px / Math.max(1, p.u.bbox.width / (window.devicePixelRatio || 1)));
      }
    }, {passive: false});
    // Touch: two fingers pinch the time range; one finger drags it sideways while paused.
    const touches = new Map();
    let gesture = null;
    const spread = () => {
      const xs = [...touches.values()];
      return {width: Math.abs(xs[0] - xs[1]), middle: (xs[0] + xs[1]) / 2};
    };
    chart.addEventListener('pointerdown', (e) => {
      if (e.pointerType !== 'touch' || !state.range) return;
      touches.set(e.pointerId, e.clientX);
      const r = state.range;
      if (touches.size === 2) {
        const {width, middle} = spread();
        gesture = {kind: 'pinch', range: r, width, at: timeAt(middle)};
      } else if (touches.size === 1) {
        gesture = {kind: 'drag', range: r, x: e.clientX};
      }
    });
    chart.addEventListener('pointermove', (e) => {
      if (!touches.has(e.pointerId) || !gesture) return;
      touches.set(e.pointerId, e.clientX);
      const [t0, t1] = gesture.range;
      const perPixel = (t1 - t0) / Math.max(1, p.u.over.clientWidth);
      if (gesture.kind === 'pinch' && touches.size === 2) {
        const {width} = spread();
        if (width > 10) setRange(...ZoomRange([t0, t1], gesture.width / width, gesture.at, heldRange()));
      } else if (gesture.kind === 'drag' && state.paused) {
        setRange(...PanRange([t0, t1], (gesture.x - e.clientX) * perPixel, heldRange()));
      }
    });
    for (const end of ['pointerup', 'pointercancel']) {
      chart.addEventListener(end, (e) => {
        touches.delete(e.pointerId);
        if (touches.size === 0) gesture = null;
      });
    }
  }

  for (const seconds of WindowChoices) {
    const option = doc.createElement('option');
    option.value = String(seconds);
    option.textContent = seconds + ' s';
    option.selected = seconds === DefaultWindow;
    controls.window.append(option);
  }
  controls.window.addEventListener('change', () => {
    state.windowSeconds = Number(controls.window.value) || DefaultWindow;
    state.zoom = null;
    if (state.pausedByZoom) state.paused = false;
    state.pausedByZoom = false;
    plotsChanged(true);
  });
  controls.pause.addEventListener('click', () => {
    state.paused = !state.paused;
    state.pausedByZoom = false;
    if (!state.paused) state.zoom = null;
    plotsChanged(true);
  });
  controls.zoomReset.addEventListener('click', resetZoom);

  for (const choice of UnitChoices) {
    const option = doc.createElement('option');
    option.value = choice.id;
    option.textContent = choice.label;
    option.selected = choice.id === state.units;
    controls.units.append(option);
  }
  const applyUnits = () => {
    SetPlotUnits(plots, state.units);
    dirty.readout = true;
    dirty.stats = true;
    plotsChanged(true);
  };
  controls.units.addEventListener('change', () => {
    state.units = controls.units.value;
    remember('units', state.units);
    applyUnits();
  });

  const applyStatsShown = () => {
    byId('plots').classList.toggle('no-stats', !state.stats);
    controls.stats.setAttribute('aria-pressed', String(state.stats));
    dirty.size = true;
    dirty.stats = true;
    requestPaint();
  };
  controls.stats.addEventListener('click', () => {
    state.stats = !state.stats;
    remember('stats', state.stats ? 'on' : 'off');
    applyStatsShown();
  });

  controls.download.textContent = `Download the last 60 s (${RecordFileName})`;
  controls.download.setAttribute('download', RecordFileName);
  controls.picture.addEventListener('click', () => {
    const name = PictureFileName(view.host, new Date());
    const caption = `MPU-6050 on ${view.host || 'the view'}, ${new Date().toLocaleString()}`;
    PlotsPicture(plots, theme, caption).toBlob((blob) => {
      if (!blob) return;
      const link = doc.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = name;
      doc.body.append(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    }, 'image/png');
  });

  const setYawOffset = (offset) => {
    state.yawOffset = offset;
    controls.clearYaw.disabled = offset === 0;
    ShowYawOffset(readout, offset);
    dirty.readout = true;
    dirty.board = true;
    plotsChanged(true);
  };
  controls.zeroYaw.addEventListener('click', () => {
    const yaw = view.latest && Array.isArray(view.latest.v) ? parseFloat(view.latest.v[Yaw]) : NaN;
    if (Number.isFinite(yaw)) setYawOffset(yaw);
  });
  controls.clearYaw.addEventListener('click', () => setYawOffset(0));

  function onMessage(m) {
    view.messages++;
    if (m.reset === true) {
      ResyncHistory(history);
      if (typeof m.host === 'string') view.host = m.host;
    }
    if (Array.isArray(m.b) && typeof m.bucket === 'number') {
      for (let i = 0; i < m.b.length; i++) AddBucket(history, m.bucket + i, m.b[i]);
      if (m.b.length > 0 && !state.paused) dirty.plots = true;
      if (m.b.length > 0) dirty.stats = true;
    }
    if (history.restarts !== restartsShown) {
      restartsShown = history.restarts;
      const at = new Date().toLocaleTimeString();
      controls.runBanner.textContent = `The view restarted at ${at}. The previous run stays in the plots, left of the gap.`;
      controls.runBanner.hidden = false;
    }
    if ('latest' in m && (m.latest === null || typeof m.latest === 'object')) {
      if (m.latest !== view.latest) dirty.board = true;
      view.latest = m.latest;
    }
    if (m.health && typeof m.health === 'object') {
      view.health = m.health;
      AddMarks(marks, m.health.marks);
    }
    const wasEnded = view.stats !== null && view.stats.ended;
    view.stats = {t: m.t, groups: m.groups, malformed: m.malformed, dropped: m.dropped, rate: m.rate, ended: m.ended === true};
    if (view.stats.ended !== wasEnded) plotsChanged(false);
    dirty.readout = true;
    requestPaint();
  }

  function drawBoard() {
    if (!boardView) return false;
    const v = view.latest && Array.isArray(view.latest.v) ? view.latest.v : null;
    const roll = v ? parseFloat(v[Roll]) : NaN;
    const pitch = v ? parseFloat(v[Pitch]) : NaN;
    const yaw = v ? parseFloat(v[Yaw]) : NaN;
    const valid = Number.isFinite(roll) && Number.isFinite(pitch) && Number.isFinite(yaw);
    if (valid) SetAttitude(boardView, roll, pitch, ShownYaw(yaw, state.yawOffset));
    if (boardView.ok) {
      const note = v && !valid ? 'The latest attitude is not a number; the board shows the last valid one.' : '';
      if (boardNote.textContent !== note) boardNote.textContent = note;
      boardNote.hidden = note === '';
    }
    return RenderBoardView(boardView);
  }

  function drawPlots() {
    if (!state.paused) state.end = NewestTime(history);
    if (!state.paused || dirty.refill) {
      if (Number.isNaN(state.end)) {
        shown.count = 0;
      } else {
        // Paused, the whole kept minute, to pan through; live, the window.
        const span = state.paused ? HistoryBuckets * BucketSeconds : state.windowSeconds;
        CopyWindow(history, state.end - span, state.end, shown);
        if (state.unwrapYaw) UnwrapYawEnvelopes(shown.lo[Yaw], shown.hi[Yaw], shown.count, state.yawOffset);
        else ShiftYawEnvelopes(shown.lo[Yaw], shown.hi[Yaw], shown.count, state.yawOffset);
        for (let c = 0; c < ChannelCount; c++) {
          const factor = ShownUnit(state.units, c).factor;
          if (factor !== 1) scaleRuns(shown.lo[c], shown.hi[c], shown.count, factor);
        }
      }
    }
    const end = Number.isNaN(state.end) ? Date.now() / 1000 : state.end;
    const x0 = state.zoom ? state.zoom.t0 : end - state.windowSeconds;
    const x1 = state.zoom ? state.zoom.t1 : end;
    state.range = [x0, x1];
    DrawPlots(plots, shown, x0, x1);
  }

  // The statistics of every sample in the plots' time range (monitor's units).
  function computeStats() {
    if (!state.range) return;
    const [t0, t1] = state.range;
    const channels = [];
    for (let c = 0; c < ChannelCount; c++) channels.push(WindowStats(history, c, t0, t1));
    const [a, b] = BucketSpan(history, t0, t1);
    view.windowStats = {t0, t1, first: b > a ? BucketIndexAt(history, a) : -1, last: b > a ? BucketIndexAt(history, b - 1) : -1, channels};
    if (state.stats) ShowPlotStats(plots, (c) => channels[c]);
  }

  function paint() {
    paintPending = false;
    if (dirty.size) {
      dirty.size = false;
      if (boardView) ResizeBoardView(boardView, boardCanvas.clientWidth, boardCanvas.clientHeight, window.devicePixelRatio || 1);
      ResizePlots(plots);
      dirty.board = true;
      dirty.plots = true;
    }
    let drew = false;
    if (dirty.plots) {
      drawPlots();
      dirty.plots = false;
      dirty.refill = false;
      dirty.stats = true;
      drew = true;
    }
    if (dirty.readout || dirty.stats) {
      const now = performance.now();
      if (now - lastReadout >= readoutEveryMs) {
        lastReadout = now;
        if (dirty.readout) {
          ShowLatest(readout, view.latest, state.yawOffset, state.units);
          if (view.stats) ShowStats(readout, view.stats, view.latest != null || view.stats.groups > 0);
          ShowHealth(healthPanel, view.health);
        }
        if (dirty.stats) computeStats();
        dirty.readout = false;
        dirty.stats = false;
        drew = true;
        if (view.latest) planBoard();
      } else if (!readoutTimer) {
        readoutTimer = setTimeout(() => {
          readoutTimer = 0;
          requestPaint();
        }, readoutEveryMs - (now - lastReadout));
      }
    }
    if (dirty.board && boardView) {
      dirty.board = false;
      if (drawBoard()) drew = true;
    }
    if (drew) view.frames++;
  }

  const resized = () => {
    dirty.size = true;
    requestPaint();
  };
  const observer = new ResizeObserver(resized);
  observer.observe(byId('board-box'));
  observer.observe(byId('plots'));

  applyScheme();
  showHint();
  applyUnits();
  applyStatsShown();
  OpenStream('events', onMessage, (s) => {
    view.connection = s;
    ShowConnection(readout, s);
  });
  plotsChanged(false);
}

start();
