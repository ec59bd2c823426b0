// The scrolling plots: one uPlot chart per quantity, each reading drawn as the
// band between its per-bucket minimum and maximum (so a one-tick spike stays in
// sight however many buckets share a pixel). The x axis is wall-clock time.
import uPlot from 'uplot';
import {Channels} from './channels.js';
import {AxisColors} from './board.js';
import {NiceRange} from './scale.js';
import {CreateEnvelopePaths} from './envelope.js';

export const PlotKinds = [
  {id: 'accel', title: 'Acceleration', unit: 'm/s²', channels: [1, 2, 3], decimals: 3, minSpan: 0.2},
  {id: 'rate', title: 'Rotation rate', unit: 'rad/s', channels: [4, 5, 6], decimals: 3, minSpan: 0.02},
  {id: 'attitude', title: 'Roll, pitch, yaw', unit: '°', channels: [7, 8, 9], decimals: 2, minSpan: 2},
  {id: 'temp', title: 'Temperature', unit: '°C', channels: [0], decimals: 2, minSpan: 0.5},
];

const seriesColors = [AxisColors.x, AxisColors.y, AxisColors.z];
const tempColor = '#b0641c';
// Tick steps of the time axis, in seconds.
const timeSteps = [0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60];
const axisStroke = '#4b5249';
const gridStroke = '#e3e6df';

function colorOf(kind, k) {
  return kind.channels.length === 1 ? tempColor : seriesColors[k];
}

// The first of n ordered times t at or after x (after x when `after`; see history.js).
function firstAtOrAfter(t, n, x, after = false) {
  let a = 0;
  let b = n;
  while (a < b) {
    const m = (a + b) >> 1;
    if (t[m] < x || (after && t[m] === x)) a = m + 1; else b = m;
  }
  return a;
}

// Min of the minima and max of the maxima of the readings of the kind over x0..x1.
function valueRange(kind, w, x0, x1) {
  const a = firstAtOrAfter(w.t, w.count, x0);
  const b = firstAtOrAfter(w.t, w.count, x1, true);
  let lo = Infinity;
  let hi = -Infinity;
  for (const c of kind.channels) {
    const los = w.lo[c];
    const his = w.hi[c];
    for (let i = a; i < b; i++) {
      if (los[i] < lo) lo = los[i];  // NaN compares false: skipped
      if (his[i] > hi) hi = his[i];
    }
  }
  return NiceRange(lo, hi, kind.minSpan);
}

function formatValue(v, decimals) {
  return v === v ? v.toFixed(decimals) : 'NaN';
}

// Local wall-clock time, HH:MM:SS with `decimals` digits of the second.
function clockText(seconds, decimals) {
  const d = new Date(Math.round(seconds * 1000));
  const two = (n) => String(n).padStart(2, '0');
  const text = `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
  return decimals > 0 ? text + '.' + String(d.getMilliseconds()).padStart(3, '0').slice(0, decimals) : text;
}

// Time axis labels with as many decimals as the tick spacing needs.
function timeLabels(u, ticks, axisIndex, space, step) {
  const decimals = step >= 1 ? 0 : step >= 0.1 ? 1 : step >= 0.01 ? 2 : 3;
  return ticks.map((t) => clockText(t, decimals));
}

function element(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

// The card around one chart: title, unit, a key per reading that shows the
// reading's min…max under the cursor.
function buildCard(kind) {
  const card = element('section', 'card plot');
  card.id = 'plot-' + kind.id;
  const head = element('header', 'plot-head');
  const title = element('h2', '', kind.title + ' ');
  title.append(element('span', 'unit', '(' + kind.unit + ')'));
  head.append(title);
  const keys = element('div', 'keys');
  const values = [];
  kind.channels.forEach((c, k) => {
    const key = element('span', 'key');
    const swatch = element('span', 'swatch');
    swatch.style.background = colorOf(kind, k);
    const value = element('span', 'key-value');
    key.append(swatch, element('span', 'key-name', Channels[c].name), value);
    keys.append(key);
    values.push(value);
  });
  const at = element('span', 'key-time');
  keys.append(at);
  head.append(keys);
  const chart = element('div', 'chart');
  card.append(head, chart);
  return {card, chart, values, at};
}

function chartOptions(kind, width, height, events) {
  const series = [{}];
  const paths = CreateEnvelopePaths();
  kind.channels.forEach((c, k) => {
    const color = colorOf(kind, k);
    // The minima ride along undrawn: the maxima's series draws the envelope.
    series.push({label: Channels[c].name + ' min', show: false});
    series.push({label: Channels[c].name, stroke: color, fill: color + '40', width: 1, points: {show: false}, paths});
  });
  const axis = {stroke: axisStroke, grid: {stroke: gridStroke, width: 1}, ticks: {stroke: gridStroke, width: 1}};
  return {
    width,
    height,
    legend: {show: false},
    padding: [10, 30, 0, 0],  // room for the newest time label at the right edge
    series,
    scales: {x: {time: true, auto: false}, y: {auto: false}},
    axes: [{...axis, size: 34, space: 70, incrs: timeSteps, values: timeLabels}, {...axis, size: 58, values: (u, ticks) => ticks.map((v) => +v.toFixed(6) + '')}],
    cursor: {
      sync: {key: 'mpu6050-view'},
      y: false,
      drag: {x: true, y: false, setScale: false, dist: 6},
      points: {show: false},
      bind: {dblclick: () => () => { events.onResetZoom(); return null; }},
    },
    hooks: {
      setSelect: [(u) => {
        const {left, width: w} = u.select;
        if (w > 0) events.onZoom(u.posToVal(left, 'x'), u.posToVal(left + w, 'x'));
        u.setSelect({left: 0, width: 0, top: 0, height: 0}, false);
      }],
    },
  };
}

// Builds the charts into `container`. events.onZoom(t0, t1), events.onResetZoom(),
// events.plugins(kind): uPlot plugins for a chart (optional).
export function CreatePlots(container, events) {
  return PlotKinds.map((kind) => {
    const parts = buildCard(kind);
    container.append(parts.card);
    const p = {kind, ...parts, u: null, data: null, dataCount: -1};
    const options = chartOptions(kind, 300, 150, events);
    if (events.plugins) options.plugins = events.plugins(kind);
    options.hooks.setCursor = [(u) => showCursor(p, u)];
    p.u = new uPlot(options, [[]], parts.chart);
    return p;
  });
}

function showCursor(p, u) {
  const i = u.cursor.idx;
  const d = u.data;
  if (i == null || !d[0] || i >= d[0].length) {
    p.values.forEach((v) => { v.textContent = ''; });
    p.at.textContent = '';
    return;
  }
  p.values.forEach((v, k) => {
    const lo = d[1 + 2 * k][i];
    const hi = d[2 + 2 * k][i];
    v.textContent = lo === hi ? formatValue(lo, p.kind.decimals) : formatValue(lo, p.kind.decimals) + '…' + formatValue(hi, p.kind.decimals);
  });
  p.at.textContent = clockText(d[0][i], 3);
}

// Sizes each chart to its box (CSS pixels).
export function ResizePlots(plots) {
  for (const p of plots) {
    const width = Math.floor(p.chart.clientWidth);
    const height = Math.floor(p.chart.clientHeight);
    if (width > 0 && height > 0 && (width !== p.u.width || height !== p.u.height)) p.u.setSize({width, height});
  }
}

// Shows w's first w.count buckets over x0..x1, each chart redrawn once.
export function DrawPlots(plots, w, x0, x1) {
  for (const p of plots) {
    if (p.dataCount !== w.count) {
      // New views only when the number of buckets shown changes.
      const n = w.count;
      p.data = [w.t.subarray(0, n)];
      for (const c of p.kind.channels) p.data.push(w.lo[c].subarray(0, n), w.hi[c].subarray(0, n));
      p.dataCount = n;
    }
    const [y0, y1] = valueRange(p.kind, w, x0, x1);
    p.u.batch(() => {
      p.u.setData(p.data, false);
      p.u.setScale('x', {min: x0, max: x1});
      p.u.setScale('y', {min: y0, max: y1});
    });
  }
}
