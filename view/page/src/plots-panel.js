// The plots panel, loaded after the first values are on screen (uPlot and
// the charts are not needed for them): the four charts fed from the page's
// history, the statistics of the range they show, the failure marks, the
// gestures that move through the kept minute, the unwrapped-yaw toggle and
// the picture of the plots.
// First: a language tag Intl takes, before uPlot's module reads navigator.language.
import {PageLocale} from './locale.js';
import {BucketSeconds, ChannelCount, HistoryBuckets, Yaw} from './channels.js';
import {BucketIndexAt, BucketSpan, CopyWindow, CreateWindow, NewestTime, WindowStats} from './history.js';
import {ShiftYawEnvelopes, UnwrapYawEnvelopes} from './angles.js';
import {
  CreatePlots, DrawPlots, PlotThemes, PlotsPicture, RedrawPlots, ResizePlots, SetPlotUnits, SetUnwrapped, ShowPlotStats,
} from './plots.js';
import {FailureMarks, MarkedReadings} from './marks.js';
import {BindGestures} from './gestures.js';
import {ShownUnit} from './units.js';
import {PictureFileName} from './names.js';
import {Remember} from './prefs.js';
import {CreateThrottle, TextEveryMs} from './throttle.js';

// The vibration panel comes with the plots: it draws with uPlot too; the
// events panel too, since a stored event is shown in them.
export {CreateSpectrumPanel} from './vibration-panel.js';
export {CreateEventsPanel} from './events-panel.js';
// The trends and the severity line draw with uPlot, or on its panel, too.
export {CreateTrendsPanel} from './trends-panel.js';
export {CreateSeverityPanel} from './severity-panel.js';

// A uPlot plugin: the replay's cursor, a line across the plot at its time.
function ReplayCursor(view, theme) {
  return {
    hooks: {
      draw: [(u) => {
        const r = view.replay;
        if (!r || !(r.time >= u.scales.x.min && r.time <= u.scales.x.max)) return;
        const {ctx} = u;
        const {top, height} = u.bbox;
        const x = Math.round(u.valToPos(r.time, 'x', true));
        ctx.save();
        ctx.fillStyle = theme.text;
        ctx.globalAlpha = 0.7;
        ctx.fillRect(x - 1, top, Math.max(2, Math.round(devicePixelRatio || 1)), height);
        ctx.restore();
      }],
    },
  };
}

function scaleRuns(lo, hi, n, factor) {
  for (let i = 0; i < n; i++) {
    lo[i] *= factor;
    hi[i] *= factor;
  }
}

// Offers the picture of the plots as a PNG download.
function savePicture(doc, plots, theme, host) {
  const name = PictureFileName(host, new Date());
  const caption = `MPU-6050 on ${host || 'the view'}, ${new Date().toLocaleString(PageLocale)}`;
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
}

// The panel (see app.js). view is the page's model: its marks and state (the
// timeline, see timeline.js, and the display choices); history holds the
// buckets. The panel sets view.plots (the uPlot instances) and
// view.windowStats. setRange(t0, t1) and resetZoom() change the timeline.
// While a stored event is shown (view.replay) the plots show its buckets
// (replay(r, h)), all of it or its part zoomed into, with its cursor.
export function CreatePlotsPanel({doc, view, history, requestPaint, setRange, resetZoom}) {
  const {marks, state} = view;
  const box = doc.getElementById('plots');
  const shown = CreateWindow(HistoryBuckets);
  const theme = {...PlotThemes.light};  // the plots read it at every draw
  const dirty = {plots: true, refill: true, size: true, stats: true};
  const statsDue = CreateThrottle(TextEveryMs, requestPaint);
  let source = history;  // the live history, or the replayed event's

  const changed = (refill) => {
    dirty.plots = true;
    if (refill) dirty.refill = true;
    requestPaint();
  };
  const plots = CreatePlots(box, {
    onZoom: setRange,
    onResetZoom: resetZoom,
    plugins: (kind) => [FailureMarks(marks, MarkedReadings[kind.id] || []), ReplayCursor(view, theme)],
    onSeries: () => {
      dirty.stats = true;
      changed(false);
    },
    onUnwrap: () => {
      state.unwrapYaw = !state.unwrapYaw;
      Remember('yaw', state.unwrapYaw ? 'unwrapped' : 'wrapped');
      SetUnwrapped(plots, state.unwrapYaw);
      changed(true);
    },
  }, theme);
  SetUnwrapped(plots, state.unwrapYaw);
  for (const p of plots) view.plots[p.kind.id] = p.u;
  const held = () => [source.count > 0 ? source.t[source.first] : NaN, NewestTime(source)];
  BindGestures(box, plots, {timeline: state, held, setRange, resetZoom});
  doc.getElementById('save-picture').addEventListener('click', () => savePicture(doc, plots, theme, view.host));

  function copyShown(t0, t1) {
    CopyWindow(source, t0, t1, shown);
    if (state.unwrapYaw) UnwrapYawEnvelopes(shown.lo[Yaw], shown.hi[Yaw], shown.count, state.yawOffset);
    else ShiftYawEnvelopes(shown.lo[Yaw], shown.hi[Yaw], shown.count, state.yawOffset);
    for (let c = 0; c < ChannelCount; c++) {
      const factor = ShownUnit(state.units, c).factor;
      if (factor !== 1) scaleRuns(shown.lo[c], shown.hi[c], shown.count, factor);
    }
  }

  function draw() {
    const r = view.replay;
    if (r) {
      if (dirty.refill) copyShown(r.t0, r.t1);
      state.range = state.zoom ? [state.zoom.t0, state.zoom.t1] : [r.t0, r.t1];
      DrawPlots(plots, shown, ...state.range);
      return;
    }
    if (!state.paused) state.end = NewestTime(history);
    if (Number.isNaN(state.end)) {
      shown.count = 0;
    } else if (!state.paused || dirty.refill) {
      // Paused, the whole kept minute, to pan through; live, the window.
      const span = state.paused ? HistoryBuckets * BucketSeconds : state.windowSeconds;
      copyShown(state.end - span, state.end);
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
    for (let c = 0; c < ChannelCount; c++) channels.push(WindowStats(source, c, t0, t1));
    const [a, b] = BucketSpan(source, t0, t1);
    view.windowStats = {t0, t1, first: b > a ? BucketIndexAt(source, a) : -1, last: b > a ? BucketIndexAt(source, b - 1) : -1, channels};
    if (state.stats) ShowPlotStats(plots, (c) => channels[c]);
  }

  return {
    take(m) {
      if (!Array.isArray(m.b) || m.b.length === 0 || view.replay) return;
      if (!state.paused) dirty.plots = true;
      dirty.stats = true;
    },
    paint(now) {
      let drew = false;
      if (dirty.size) {
        dirty.size = false;
        ResizePlots(plots);
        dirty.plots = true;
      }
      if (dirty.plots) {
        draw();
        dirty.plots = false;
        dirty.refill = false;
        dirty.stats = true;
        drew = true;
      }
      if (dirty.stats && statsDue(now)) {
        dirty.stats = false;
        computeStats();
        drew = true;
      }
      return drew;
    },
    scheme(name) {
      Object.assign(theme, PlotThemes[name]);
      RedrawPlots(plots);
    },
    units(id) {
      SetPlotUnits(plots, id);
      dirty.stats = true;
      changed(true);
    },
    yaw() {
      changed(true);
    },
    // A stored event shown (h: its buckets), or the live readings again (null).
    replay(r, h) {
      source = r ? h : history;
      dirty.stats = true;
      changed(true);
    },
    // The replay's cursor moved: only its line.
    cursor() {
      RedrawPlots(plots);
    },
    // The timeline changed (see timeline.js); refill: the data must be copied again.
    timeline(refill) {
      changed(refill);
    },
    // The statistics shown or hidden: the charts' boxes change size.
    stats() {
      dirty.size = true;
      dirty.stats = true;
      requestPaint();
    },
    resize() {
      dirty.size = true;
      requestPaint();
    },
  };
}
