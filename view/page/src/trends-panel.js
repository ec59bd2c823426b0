// The trends panel, loaded with the plots (it draws with uPlot too), shown
// when the view keeps a trend store (--trends: the stream's messages carry
// "trends"): the machine's health over hours, days and months from
// /trends.json, downsampled by the server to about a point per two pixels,
// each point its bucket's mean with the band from its intervals' min to max;
// the baseline's medians as dashed lines; and the live spectrum against the
// baseline's. Drag across a chart to zoom in, double-click to go back to the
// chosen span; the wheel pans, Ctrl+wheel (a pinch) zooms; ← → pan on a
// focused chart.
import uPlot from 'uplot';
import {AxisColors} from './colors.js';
import {PlotThemes} from './plots.js';
import {Recall, Remember} from './prefs.js';
import {BaselineOf, ChartData, Density, PanRange, TrendCharts, TrendSpans, TrendsUrl, ZoomRange} from './trends.js';

const axisNames = ['x', 'y', 'z'];
const refreshMs = 15000;  // a new interval is fetched this often while the latest span is shown
const baselineEveryMs = 300000;

function el(doc, tag, className, text) {
  const e = doc.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

// The lines of a chart: per axis its mean and band, or the temperature's.
function linesOf(chart) {
  if (chart.id === 'temp') return [{label: '°C', color: '#b8631f', mean: 1, min: 5, max: 9}];
  return axisNames.map((a, i) => ({label: a, color: AxisColors[a], mean: 1 + 3 * i, min: 2 + 3 * i, max: 3 + 3 * i}));
}

const when = (t) => new Date(t * 1000).toLocaleString([], {dateStyle: 'medium', timeStyle: 'short'});

export function CreateTrendsPanel({doc, view, requestPaint}) {
  const root = doc.getElementById('trends');
  let built = false;
  let scheme = 'light';
  let info = null;  // the stream's "trends"
  let answer = null;  // the last /trends.json
  let baseline = null;  // the baseline's spectrum, [[...] x3] densities at 1 Hz steps
  let live = null;  // the latest spectrum event
  let span = Recall('trends', TrendSpans.map((s) => s.id), '1d');
  let range = null;  // [t0, t1] zoomed or panned into; null: the span up to now
  let asking = false;
  let again = false;
  const dirty = {charts: false, spectrum: false, size: true};
  const charts = [];
  let spectrumPlot = null;
  let status;
  let spectrumBox;
  let spanButtons = [];

  const spanSeconds = () => TrendSpans.find((s) => s.id === span).seconds;
  const shownRange = () => range || [Date.now() / 1000 - spanSeconds(), Date.now() / 1000];

  function build() {
    built = true;
    root.hidden = false;
    root.replaceChildren();
    const title = el(doc, 'h2', '', 'Trends');
    title.id = 'trends-title';
    const bar = el(doc, 'div', 'tr-bar');
    spanButtons = TrendSpans.map((s) => {
      const b = el(doc, 'button', '', s.label);
      b.type = 'button';
      b.dataset.span = s.id;
      b.addEventListener('click', () => {
        span = s.id;
        Remember('trends', span);
        range = null;
        showSpan();
        ask();
      });
      bar.append(b);
      return b;
    });
    status = el(doc, 'p', 'tr-status', 'asking the store…');
    status.id = 'tr-status';
    const grid = el(doc, 'div', 'tr-charts');
    for (const chart of TrendCharts) {
      const card = el(doc, 'div', 'tr-chart');
      card.id = `tr-${chart.id}`;
      card.append(el(doc, 'h3', '', `${chart.title} (${chart.unit})`));
      const box = el(doc, 'div', 'tr-plot');
      box.tabIndex = 0;
      card.append(box);
      grid.append(card);
      charts.push({chart, box, u: null, baseline: [], lines: linesOf(chart)});
    }
    const spectrumCard = el(doc, 'div', 'tr-chart tr-spectrum');
    spectrumCard.id = 'tr-spectrum';
    spectrumCard.append(el(doc, 'h3', '', 'Spectrum now (solid) against the baseline\'s (dashed), (m/s²)²/Hz'));
    spectrumBox = el(doc, 'div', 'tr-plot');
    spectrumCard.append(spectrumBox);
    grid.append(spectrumCard);
    const note = el(doc, 'p', 'hint', 'Each point is the mean of its intervals, the band their lowest to highest; the ' +
      'dashed lines are the baseline (the median of the machine\'s first running hours). The velocity band is ' +
      '10 Hz to 0.4 times the group rate, narrower than the 10 to 1,000 Hz of ISO 10816. Drag to zoom, double-click ' +
      'to go back; the wheel pans, Ctrl+wheel zooms.');
    root.append(title, bar, status, grid, note);
    showSpan();
    new ResizeObserver(() => {
      dirty.size = true;
      requestPaint();
    }).observe(grid);
    setInterval(() => {
      if (!range && !doc.hidden) ask();
    }, refreshMs);
    setInterval(askBaseline, baselineEveryMs);
    askBaseline();
  }

  function showSpan() {
    for (const b of spanButtons) b.setAttribute('aria-pressed', String(!range && b.dataset.span === span));
  }

  function ask() {
    if (asking) {
      again = true;
      return;
    }
    asking = true;
    const [t0, t1] = shownRange();
    const width = charts[0]?.box.clientWidth || 600;
    fetch(TrendsUrl(t0, t1, Math.max(50, width / 2)))
      .then((r) => (r.ok ? r.json() : Promise.reject(new Error(`${r.status}`))))
      .then((a) => {
        answer = {...a, range: [t0, t1]};
        view.trends = answer;
        dirty.charts = true;
        requestPaint();
      }, (e) => {
        status.textContent = `The store could not be read (${e.message}).`;
      })
      .finally(() => {
        asking = false;
        if (again) {
          again = false;
          ask();
        }
      });
  }

  function askBaseline() {
    fetch(TrendsUrl(0, 1, 1, {columns: ['groups'], spectrum: true}))
      .then((r) => (r.ok ? r.json() : null))
      .then((a) => {
        if (!a?.spectrum) return;
        baseline = a.spectrum.psd.map((q) => q.map(Density));
        dirty.spectrum = true;
        requestPaint();
      }, () => {});
  }

  function theme() {
    const t = PlotThemes[scheme];
    const grid = {stroke: t.grid, width: 1};
    return {stroke: t.axis, grid, ticks: grid};
  }

  // The baseline's medians, dashed across the chart in each axis' colour.
  const baselineLines = (c) => (u) => {
    const {ctx} = u;
    const ratio = devicePixelRatio || 1;
    ctx.save();
    ctx.setLineDash([6 * ratio, 4 * ratio]);
    ctx.lineWidth = 1.5 * ratio;
    c.baseline.forEach((v, i) => {
      if (v === null) return;
      const y = Math.round(u.valToPos(v, 'y', true));
      if (y < u.bbox.top || y > u.bbox.top + u.bbox.height) return;
      ctx.strokeStyle = c.lines[i]?.color || PlotThemes[scheme].text;
      ctx.beginPath();
      ctx.moveTo(u.bbox.left, y);
      ctx.lineTo(u.bbox.left + u.bbox.width, y);
      ctx.stroke();
    });
    ctx.restore();
  };

  function zoomTo(t0, t1) {
    range = [t0, t1];
    showSpan();
    ask();
  }

  function makeChart(c) {
    c.u?.destroy();
    const axis = theme();
    const width = Math.max(c.box.clientWidth, 200);
    const series = [{}];
    const bands = [];
    c.lines.forEach((line) => {
      const base = series.length;
      series.push({label: line.label, stroke: line.color, width: 1.5, points: {show: false}, spanGaps: false});
      series.push({label: `${line.label} min`, stroke: 'transparent', points: {show: false}});
      series.push({label: `${line.label} max`, stroke: 'transparent', points: {show: false}});
      bands.push({series: [base + 2, base + 1], fill: `${line.color}33`});
    });
    c.u = new uPlot({
      width,
      height: width < 500 ? 130 : 160,
      legend: {show: false},
      cursor: {drag: {x: true, y: false, setScale: false}},
      select: {show: true},
      scales: {x: {time: true}},
      axes: [{...axis}, {...axis, size: 50}],
      series,
      bands,
      hooks: {
        draw: [baselineLines(c)],
        setSelect: [(u) => {
          if (u.select.width < 5) return;
          const t0 = u.posToVal(u.select.left, 'x');
          const t1 = u.posToVal(u.select.left + u.select.width, 'x');
          u.setSelect({left: 0, width: 0}, false);
          zoomTo(t0, t1);
        }],
      },
    }, [[], ...series.slice(1).map(() => [])], c.box);
    c.u.over.addEventListener('dblclick', () => {
      range = null;
      showSpan();
      ask();
    });
    c.u.over.addEventListener('wheel', (e) => {
      e.preventDefault();
      const r = shownRange();
      if (e.ctrlKey) {
        const at = c.u.posToVal(e.offsetX, 'x');
        zoomTo(...ZoomRange(r, e.deltaY > 0 ? 1.25 : 0.8, at));
      } else {
        zoomTo(...PanRange(r, Math.sign(e.deltaY || e.deltaX) * 0.1, [answer?.first, answer?.last]));
      }
    }, {passive: false});
    c.box.addEventListener('keydown', (e) => {
      if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
      e.preventDefault();
      zoomTo(...PanRange(shownRange(), (e.key === 'ArrowLeft' ? -1 : 1) * (e.shiftKey ? 0.5 : 0.1),
        [answer?.first, answer?.last]));
    });
  }

  function fillCharts() {
    if (!answer) return;
    for (const c of charts) {
      const d = ChartData(answer, c.chart);
      const data = [d[0]];
      for (const line of c.lines) data.push(d[line.mean], d[line.min], d[line.max]);
      c.baseline = c.chart.id === 'temp' ? [BaselineOf(answer, c.chart)[0]] : BaselineOf(answer, c.chart);
      c.u.setData(data, false);
      c.u.setScale('x', {min: answer.range[0], max: answer.range[1]});
    }
    const b = answer.baseline || {};
    const learned = b.intervals >= 30
      ? `baseline of ${b.intervals} intervals${b.complete ? '' : ', still learning'}`
      : `baseline: ${b.intervals || 0} of 30 running intervals so far`;
    const stored = answer.rows ? `${answer.rows} intervals of ${answer.interval} s stored since ${when(answer.first)}`
      : 'no interval stored yet';
    status.textContent = `${when(answer.range[0])} to ${when(answer.range[1])}, a point every ` +
      `${Math.round(answer.bucket / 60) >= 1 ? `${Math.round(answer.bucket / 60)} min` : `${answer.bucket} s`}; ` +
      `${stored}; ${learned}.${info?.failing ? ' The store cannot be written now (its disk is full or failing).' : ''}`;
    status.dataset.rows = String(answer.rows || 0);
    root.dataset.points = String(answer.t.length);
  }

  function makeSpectrum() {
    spectrumPlot?.destroy();
    const axis = theme();
    const width = Math.max(spectrumBox.clientWidth, 200);
    spectrumPlot = new uPlot({
      width,
      height: width < 500 ? 160 : 200,
      legend: {show: true, live: false},
      cursor: {drag: {x: false, y: false}},
      scales: {x: {time: false}, y: {distr: 3}},
      axes: [{...axis, label: 'Hz', labelSize: 18, size: 36},
        {...axis, size: 56, values: (u, vals) => vals.map((v) => (v == null ? '' : v.toExponential(0)))}],
      series: [{label: 'Hz'},
        ...axisNames.map((a) => ({label: `${a} now`, stroke: AxisColors[a], width: 1.25, points: {show: false}})),
        ...axisNames.map((a) => ({label: `${a} baseline`, stroke: AxisColors[a], width: 1.25, dash: [5, 4],
          points: {show: false}}))],
    }, [[], [], [], [], [], [], []], spectrumBox);
  }

  function fillSpectrum() {
    const bins = live ? live.psd[0].length : (baseline ? baseline[0].length : 0);
    const df = live ? live.df : 1;
    const x = Array.from({length: bins}, (_, k) => k * df);
    const data = [x];
    for (let a = 0; a < 3; a++) data.push(live ? live.psd[a].map(Density) : x.map(() => null));
    for (let a = 0; a < 3; a++) {
      data.push(x.map((f) => {
        const v = baseline?.[a]?.[Math.round(f)];
        return v > 0 ? v : null;
      }));
    }
    spectrumPlot.setData(data);
  }

  return {
    take(m) {
      if (!m.trends) return;
      info = m.trends;
      if (!built) {
        build();
        ask();
      }
    },
    spectrum(s) {
      live = s;
      if (built) {
        dirty.spectrum = true;
        requestPaint();
      }
    },
    paint() {
      if (!built) return false;
      let drew = false;
      if (dirty.size) {
        dirty.size = false;
        for (const c of charts) makeChart(c);
        makeSpectrum();
        dirty.charts = true;
        dirty.spectrum = true;
      }
      if (dirty.charts) {
        dirty.charts = false;
        fillCharts();
        drew = true;
      }
      if (dirty.spectrum) {
        dirty.spectrum = false;
        fillSpectrum();
        drew = true;
      }
      return drew;
    },
    scheme(name) {
      scheme = name;
      dirty.size = true;
      requestPaint();
    },
  };
}
