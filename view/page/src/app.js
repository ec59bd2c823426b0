// mpu6050-view's page: reads /events, keeps the last minute of buckets, and
// draws the board, the plots and the readouts at most once per animation frame,
// and only when something changed. The page only reads from the server.
import 'uplot/dist/uPlot.min.css';
import './app.css';
import {DefaultWindow, HistoryBuckets, Pitch, Roll, WindowChoices, Yaw} from './channels.js';
import {AddBucket, ClearHistory, CopyWindow, CreateHistory, CreateWindow, NewestTime} from './history.js';
import {ShiftYawEnvelopes, ShownYaw} from './angles.js';
import {CreateBoardView, RenderBoardView, ResizeBoardView, SetAttitude} from './board.js';
import {CreatePlots, DrawPlots, ResizePlots} from './plots.js';
import {FindReadout, ShowConnection, ShowLatest, ShowStats, ShowYawOffset} from './readout.js';
import {OpenStream} from './stream.js';
import {AddMarks, ClearMarks, CreateHealthPanel, CreateMarks, FailureMarks, MarkedReadings, ShowHealth} from './health.js';

// Numbers that change 50 times a second cannot be read; the texts follow at 10 Hz.
const readoutEveryMs = 100;

function start() {
  const doc = document;
  const byId = (id) => doc.getElementById(id);
  const history = CreateHistory(HistoryBuckets);
  const shown = CreateWindow(HistoryBuckets);
  const readout = FindReadout(doc);
  const healthPanel = CreateHealthPanel(doc);
  const marks = CreateMarks(HistoryBuckets);
  const boardCanvas = byId('board');
  const boardView = CreateBoardView(boardCanvas);
  const boardNote = byId('board-note');
  const controls = {
    window: byId('window'), pause: byId('pause'), zoomReset: byId('zoom-reset'), plotState: byId('plot-state'),
    zeroYaw: byId('zero-yaw'), clearYaw: byId('clear-yaw'),
  };

  const state = {
    windowSeconds: DefaultWindow,
    paused: false,
    pausedByZoom: false,
    zoom: null,        // {t0, t1} while zoomed
    end: NaN,          // newest time the plots show
    yawOffset: 0,
  };
  const dirty = {readout: false, board: true, plots: true, refill: false, size: true};
  let paintPending = false;
  let lastReadout = -Infinity;
  let readoutTimer = 0;

  const view = {
    board: boardView.board,
    latest: null,
    stats: null,
    health: null,
    marks,
    frames: 0,
    messages: 0,
    connection: 'connecting',
    webgl: boardView.ok ? (boardView.software ? 'software' : 'hardware') : 'none',
    plots: {},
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
    onZoom: (t0, t1) => {
      if (!(t1 > t0)) return;
      state.zoom = {t0, t1};
      if (!state.paused) {
        state.paused = true;
        state.pausedByZoom = true;
      }
      plotsChanged(false);
    },
    onResetZoom: () => resetZoom(),
    plugins: (kind) => [FailureMarks(marks, MarkedReadings[kind.id] || [])],
  });
  for (const p of plots) view.plots[p.kind.id] = p.u;

  if (!boardView.ok) {
    boardNote.textContent = 'This browser cannot draw 3D (WebGL is off); the values and plots still work.';
    boardNote.hidden = false;
  }

  function plotsChanged(refill) {
    dirty.plots = true;
    if (refill) dirty.refill = true;
    const s = state.zoom ? 'zoomed' : state.paused ? 'paused' : 'live';
    controls.plotState.textContent = {zoomed: 'zoomed (paused)', paused: 'paused', live: 'live'}[s];
    controls.plotState.dataset.state = s;
    controls.pause.textContent = state.paused ? 'Resume' : 'Pause';
    controls.pause.setAttribute('aria-pressed', String(state.paused));
    controls.zoomReset.disabled = !state.zoom;
    requestPaint();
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
    plotsChanged(false);
  });
  controls.zoomReset.addEventListener('click', resetZoom);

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
      ClearHistory(history);
      ClearMarks(marks);
      if (!state.paused) dirty.plots = true;
    }
    if (Array.isArray(m.b) && typeof m.bucket === 'number') {
      for (let i = 0; i < m.b.length; i++) AddBucket(history, m.bucket + i, m.b[i]);
      if (m.b.length > 0 && !state.paused) dirty.plots = true;
    }
    if ('latest' in m && (m.latest === null || typeof m.latest === 'object')) {
      if (m.latest !== view.latest) dirty.board = true;
      view.latest = m.latest;
    }
    if (m.health && typeof m.health === 'object') {
      view.health = m.health;
      AddMarks(marks, m.health.marks);
    }
    view.stats = {t: m.t, groups: m.groups, malformed: m.malformed, dropped: m.dropped, rate: m.rate, ended: m.ended === true};
    dirty.readout = true;
    requestPaint();
  }

  function drawBoard() {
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
        CopyWindow(history, state.end - state.windowSeconds, state.end, shown);
        ShiftYawEnvelopes(shown.lo[Yaw], shown.hi[Yaw], shown.count, state.yawOffset);
      }
    }
    const end = Number.isNaN(state.end) ? Date.now() / 1000 : state.end;
    const x0 = state.zoom ? state.zoom.t0 : end - state.windowSeconds;
    const x1 = state.zoom ? state.zoom.t1 : end;
    DrawPlots(plots, shown, x0, x1);
  }

  function paint() {
    paintPending = false;
    if (dirty.size) {
      dirty.size = false;
      ResizeBoardView(boardView, boardCanvas.clientWidth, boardCanvas.clientHeight, window.devicePixelRatio || 1);
      ResizePlots(plots);
      dirty.board = true;
      dirty.plots = true;
    }
    let drew = false;
    if (dirty.readout) {
      const now = performance.now();
      if (now - lastReadout >= readoutEveryMs) {
        lastReadout = now;
        dirty.readout = false;
        ShowLatest(readout, view.latest, state.yawOffset);
        if (view.stats) ShowStats(readout, view.stats, view.latest != null || view.stats.groups > 0);
        ShowHealth(healthPanel, view.health);
        drew = true;
      } else if (!readoutTimer) {
        readoutTimer = setTimeout(() => {
          readoutTimer = 0;
          requestPaint();
        }, readoutEveryMs - (now - lastReadout));
      }
    }
    if (dirty.board) {
      dirty.board = false;
      if (drawBoard()) drew = true;
    }
    if (dirty.plots) {
      drawPlots();
      dirty.plots = false;
      dirty.refill = false;
      drew = true;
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

  OpenStream('events', onMessage, (s) => {
    view.connection = s;
    ShowConnection(readout, s);
  });
  plotsChanged(false);
}

start();
