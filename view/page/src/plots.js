// The scrolling plots: one uPlot chart per quantity, each reading drawn as the
// band between its per-bucket minimum and maximum (so a one-tick spike stays in
// sight however many buckets share a pixel). The x axis is wall-clock time.
// Each reading's key turns it on and off (uPlot's setSeries); a double-click
// or a long press shows it alone. Under each chart, the statistics of what it
// shows.
import './locale.js';  // before uPlot: it formats numbers in navigator.language
import uPlot from 'uplot';
import {Channels} from './channels.js';
import {AxisColors} from './colors.js';
import {Element} from './dom.js';
import {FirstAtOrAfter} from './search.js';
import {NiceRange} from './scale.js';
import {CreateEnvelopePaths} from './envelope.js';
import {ShownUnit} from './units.js';

// wrap: half the circle of an angle that wraps (its trace breaks there);
// limit: the value axis never reaches beyond it; unwrap: the reading that can
// be shown unwrapped instead (its position in channels).
export const PlotKinds = [
  {id: 'accel', title: 'Acceleration', channels: [1, 2, 3], decimals: 3, minSpan: 0.2},
  {id: 'rate', title: 'Rotation rate', channels: [4, 5, 6], decimals: 3, minSpan: 0.02},
  {id: 'attitude', title: 'Roll, pitch, yaw', channels: [7, 8, 9], wrap: [180, 0, 180], limit: 180, unwrap: 2, decimals: 2, minSpan: 2},
  {id: 'temp', title: 'Temperature', channels: [0], decimals: 2, minSpan: 0.5},
];

const seriesColors = [AxisColors.x, AxisColors.y, AxisColors.z];
const tempColor = '#b0641c';
// Tick steps of the time axis, in seconds.
const timeSteps = [0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60];
// Axis and grid colours per colour scheme (the axis text keeps 4.5:1 on the card).
export const PlotThemes = {
  light: {axis: '#4b5249', grid: '#e3e6df', card: '#ffffff', text: '#1e231d'},
  dark: {axis: '#b4bcb0', grid: '#333a32', card: '#1c211b', text: '#e3e8df'},
};
const longPressMs = 500;
const statNames = ['min', 'max', 'mean', 'RMS', 'p-p'];

function colorOf(kind, k) {
  return kind.channels.length === 1 ? tempColor : seriesColors[k];
}

// Min of the minima and max of the maxima of the shown readings over x0..x1.
function valueRange(p, w, x0, x1) {
  const kind = p.kind;
  const timeAt = (i) => w.t[i];
  const a = FirstAtOrAfter(w.count, timeAt, x0);
  const b = FirstAtOrAfter(w.count, timeAt, x1, true);
  let lo = Infinity;
  let hi = -Infinity;
  kind.channels.forEach((c, k) => {
    if (!p.shown[k]) return;
    const los = w.lo[c];
    const his = w.hi[c];
    for (let i = a; i < b; i++) {
      if (los[i] < lo) lo = los[i];  // NaN compares false: skipped
      if (his[i] > hi) hi = his[i];
    }
  });
  const range = NiceRange(lo, hi, kind.minSpan * p.scale);
  if (kind.limit && !(p.unwrapped && p.shown[kind.unwrap])) return [Math.max(range[0], -kind.limit), Math.min(range[1], kind.limit)];
  return range;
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

const element = (tag, className, text) => Element(document, tag, className, text);

// The card around one chart: title, unit, a key per reading (a toggle that
// also shows the reading's min…max under the cursor), the chart, and a table
// of statistics.
function buildCard(kind) {
  const card = element('section', 'card plot');
  card.id = 'plot-' + kind.id;
  const head = element('header', 'plot-head');
  const title = element('h2', '', kind.title + ' ');
  const unit = element('span', 'unit');
  title.append(unit);
  head.append(title);
  const keys = element('div', 'keys');
  const values = [];
  const toggles = [];
  kind.channels.forEach((c, k) => {
    const key = element('button', 'key');
    key.type = 'button';
    key.setAttribute('aria-pressed', 'true');
    key.title = 'Click: show or hide; double-click or long press: show this one alone';
    key.dataset.channel = Channels[c].key;
    const swatch = element('span', 'swatch');
    swatch.style.background = colorOf(kind, k);
    const value = element('span', 'key-value');
    key.append(swatch, element('span', 'key-name', Channels[c].name), value);
    keys.append(key);
    values.push(value);
    toggles.push(key);
  });
  let unwrap = null;
  if (kind.unwrap !== undefined) {
    unwrap = element('button', 'unwrap', 'unwrapped ' + Channels[kind.channels[kind.unwrap]].name);
    unwrap.type = 'button';
    unwrap.setAttribute('aria-pressed', 'false');
    unwrap.title = 'Show ' + Channels[kind.channels[kind.unwrap]].name + ' as one continuous angle instead of wrapped to ±180°';
    keys.append(unwrap);
  }
  const at = element('span', 'key-time');
  keys.append(at);
  head.append(keys);
  const chart = element('div', 'chart');
  const table = element('table', 'stats');
  const headRow = element('tr');
  headRow.append(element('th', '', ''), ...statNames.map((n) => element('th', '', n)));
  table.append(element('thead'), element('tbody'));
  table.tHead.append(headRow);
  const cells = kind.channels.map((c, k) => {
    const row = element('tr');
    row.dataset.channel = Channels[c].key;
    const name = element('th', '', Channels[c].name);
    name.scope = 'row';
    name.style.borderLeftColor = colorOf(kind, k);
    const tds = statNames.map(() => element('td', '', '–'));
    row.append(name, ...tds);
    table.tBodies[0].append(row);
    return tds;
  });
  card.append(head, chart, table);
  return {card, chart, values, at, toggles, unit, table, cells, unwrap};
}

function chartOptions(p, width, height, events, theme) {
  const kind = p.kind;
  const series = [{}];
  kind.channels.forEach((c, k) => {
    const color = colorOf(kind, k);
    const wrap = kind.wrap ? kind.wrap[k] : 0;
    const paths = CreateEnvelopePaths(k === kind.unwrap ? () => (p.unwrapped ? 0 : wrap) : wrap);
    // The minima ride along undrawn: the maxima's series draws the envelope.
    series.push({label: Channels[c].name + ' min', show: false});
    series.push({label: Channels[c].name, stroke: color, fill: color + '40', width: 1, points: {show: false}, paths});
  });
  const axis = {
    stroke: () => theme.axis,
    grid: {stroke: () => theme.grid, width: 1},
    ticks: {stroke: () => theme.grid, width: 1},
  };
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

// Shows reading k of p alone, or all of them again if it already is alone.
function isolate(p, k) {
  const alone = p.shown.every((s, j) => s === (j === k));
  p.shown.forEach((_, j) => setShown(p, j, alone || j === k));
}

function setShown(p, k, show) {
  p.shown[k] = show;
  p.toggles[k].setAttribute('aria-pressed', String(show));
  p.table.tBodies[0].rows[k].hidden = !show;
  if (p.u.series[2 + 2 * k].show !== show) p.u.setSeries(2 + 2 * k, {show});
}

function bindToggles(p, events) {
  p.toggles.forEach((key, k) => {
    let timer = 0;
    let pressed = false;
    key.addEventListener('click', () => {
      if (pressed) {  // the end of a long press
        pressed = false;
        return;
      }
      setShown(p, k, !p.shown[k]);
      events.onSeries();
    });
    key.addEventListener('dblclick', () => {
      isolate(p, k);
      events.onSeries();
    });
    key.addEventListener('pointerdown', (e) => {
      if (e.pointerType === 'mouse') return;
      clearTimeout(timer);
      timer = setTimeout(() => {
        pressed = true;
        isolate(p, k);
        events.onSeries();
      }, longPressMs);
    });
    for (const end of ['pointerup', 'pointercancel', 'pointerleave']) key.addEventListener(end, () => clearTimeout(timer));
    key.addEventListener('contextmenu', (e) => e.preventDefault());
  });
}

// Builds the charts into `container`. events.onZoom(t0, t1), events.onResetZoom(),
// events.onSeries() (a reading was turned on or off), events.onUnwrap() (the
// unwrap toggle was pressed), events.plugins(kind): uPlot plugins for a chart
// (optional). theme: one of PlotThemes, read at every draw.
export function CreatePlots(container, events, theme) {
  return PlotKinds.map((kind) => {
    const parts = buildCard(kind);
    container.append(parts.card);
    const p = {
      kind, ...parts, u: null, data: null, dataCount: -1, shown: kind.channels.map(() => true), scale: 1, decimals: [],
      unwrapped: false,
    };
    const options = chartOptions(p, 300, 150, events, theme);
    if (events.plugins) options.plugins = events.plugins(kind);
    options.hooks.setCursor = [(u) => showCursor(p, u)];
    p.u = new uPlot(options, [[]], parts.chart);
    bindToggles(p, events);
    if (p.unwrap) p.unwrap.addEventListener('click', () => events.onUnwrap());
    return p;
  });
}

// Draws the unwrappable reading (yaw) unwrapped or wrapped to ±180°.
export function SetUnwrapped(plots, on) {
  for (const p of plots) {
    if (!p.unwrap) continue;
    p.unwrapped = on;
    p.unwrap.setAttribute('aria-pressed', String(on));
  }
}

// The units the plots show (see units.js): titles, decimals, value scale.
export function SetPlotUnits(plots, units) {
  for (const p of plots) {
    const shown = ShownUnit(units, p.kind.channels[0]);
    p.unit.textContent = '(' + shown.unit + ')';
    p.scale = shown.factor;
    p.decimals = Number.isNaN(shown.decimals) ? p.kind.decimals : shown.decimals;
  }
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
    v.textContent = lo === hi ? formatValue(lo, p.decimals) : formatValue(lo, p.decimals) + '…' + formatValue(hi, p.decimals);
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
    const [y0, y1] = valueRange(p, w, x0, x1);
    p.u.batch(() => {
      p.u.setData(p.data, false);
      p.u.setScale('x', {min: x0, max: x1});
      p.u.setScale('y', {min: y0, max: y1});
    });
  }
}

// Writes each shown reading's statistics (statsOf(channel) gives
// {min, max, mean, rms, p2p} in the monitor's units) into the tables.
export function ShowPlotStats(plots, statsOf) {
  for (const p of plots) {
    p.kind.channels.forEach((c, k) => {
      if (!p.shown[k]) return;
      const s = statsOf(c);
      const f = p.scale;
      [s.min * f, s.max * f, s.mean * f, s.rms * Math.abs(f), s.p2p * Math.abs(f)].forEach((v, j) => {
        const text = Number.isFinite(v) ? v.toFixed(p.decimals) : '–';
        const cell = p.cells[k][j];
        if (cell.textContent !== text) cell.textContent = text;
      });
    });
  }
}

// Redraws every chart (after a change of colours).
export function RedrawPlots(plots) {
  for (const p of plots) p.u.redraw(false, true);
}

// The charts as one picture: each chart's title and keys above its canvas, on
// the theme's card colour. Returns a canvas.
export function PlotsPicture(plots, theme, caption) {
  const ratio = plots[0].u.ctx.canvas.width / Math.max(1, plots[0].u.width);
  const line = Math.round(22 * ratio);
  const pad = Math.round(8 * ratio);
  const width = Math.max(...plots.map((p) => p.u.ctx.canvas.width)) + 2 * pad;
  const height = line + pad + plots.reduce((h, p) => h + line + p.u.ctx.canvas.height + pad, 0);
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const g = canvas.getContext('2d');
  g.fillStyle = theme.card;
  g.fillRect(0, 0, width, height);
  g.textBaseline = 'middle';
  const font = (weight) => `${weight} ${Math.round(14 * ratio)}px system-ui, sans-serif`;
  g.font = font(600);
  g.fillStyle = theme.text;
  g.fillText(caption, pad, line / 2);
  let y = line + pad;
  for (const p of plots) {
    let x = pad;
    g.font = font(600);
    g.fillStyle = theme.text;
    const title = p.kind.title + ' ' + p.unit.textContent;
    g.fillText(title, x, y + line / 2);
    x += g.measureText(title).width + 2 * pad;
    g.font = font(400);
    p.kind.channels.forEach((c, k) => {
      if (!p.shown[k] || p.kind.channels.length === 1) return;
      g.fillStyle = colorOf(p.kind, k);
      g.fillText(Channels[c].name, x, y + line / 2);
      x += g.measureText(Channels[c].name).width + pad;
    });
    y += line;
    g.drawImage(p.u.ctx.canvas, pad, y);
    y += p.u.ctx.canvas.height + pad;
  }
  return canvas;
}
