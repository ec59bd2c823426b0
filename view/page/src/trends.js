// The trends panel's pure part: the spans it offers, the question it asks
// /trends.json, the answer as the charts' columns, and moving through time.

export const TrendSpans = [
  {id: '6h', label: '6 h', seconds: 6 * 3600},
  {id: '1d', label: '1 day', seconds: 86400},
  {id: '7d', label: '7 days', seconds: 7 * 86400},
  {id: '30d', label: '30 days', seconds: 30 * 86400},
  {id: '1y', label: '1 year', seconds: 365 * 86400},
];

// The charts: the columns each draws (per axis, or one), the factor from the
// store's unit to the one shown.
export const TrendCharts = [
  {id: 'velocity', title: 'Velocity, RMS in the vibration band', unit: 'mm/s', factor: 1000, columns: ['velocity_x', 'velocity_y', 'velocity_z']},
  {id: 'rms', title: 'Acceleration, RMS about the mean', unit: 'm/s²', factor: 1, columns: ['rms_x', 'rms_y', 'rms_z']},
  {id: 'dominant', title: 'Dominant frequency', unit: 'Hz', factor: 1, columns: ['dominant_x', 'dominant_y', 'dominant_z']},
  {id: 'temp', title: 'Temperature (mean, min to max)', unit: '°C', factor: 1, columns: ['temp_mean', 'temp_min', 'temp_max']},
];

export const TrendColumns = TrendCharts.flatMap((c) => c.columns).concat(['shocks', 'failed_reads']);

// The question for the span [from, to) (Unix seconds) in at most points buckets.
export function TrendsUrl(from, to, points, {columns = TrendColumns, spectrum = false} = {}) {
  const parts = [`from=${Math.floor(from)}`, `to=${Math.ceil(to)}`, `points=${Math.max(1, Math.min(4000, Math.round(points)))}`,
    `columns=${columns.join(',')}`];
  if (spectrum) parts.push('spectrum=1');
  return `trends.json?${parts.join('&')}`;
}

const shown = (v, factor) => (v === null || v === undefined || !Number.isFinite(v) ? null : v * factor);

// A chart's data from an answer: [t, then per column its mean, min and max]
// (each bucket at its middle), scaled; null where the store had nothing.
export function ChartData(answer, chart) {
  const half = (answer.bucket || 0) / 2;
  const t = (answer.t || []).map((x) => x + half);
  const data = [t];
  for (const name of chart.columns) {
    const c = answer.columns?.[name] || {mean: [], min: [], max: []};
    for (const part of ['mean', 'min', 'max']) {
      data.push(t.map((_, i) => shown(c[part][i], chart.factor)));
    }
  }
  return data;
}

// The baseline's median of each of a chart's columns, scaled (null: none).
export function BaselineOf(answer, chart) {
  const median = answer.baseline?.median || {};
  return chart.columns.map((name) => shown(median[name], chart.factor));
}

// [t0, t1] moved by a share of its width, kept within [first, last] where they are known.
export function PanRange([t0, t1], share, [first, last] = [NaN, NaN]) {
  const width = t1 - t0;
  let a = t0 + width * share;
  if (Number.isFinite(last)) a = Math.min(a, last - width / 2);
  if (Number.isFinite(first)) a = Math.max(a, first - width / 2);
  return [a, a + width];
}

// [t0, t1] zoomed by factor (below 1: in) about the time at, at least minWidth wide.
export function ZoomRange([t0, t1], factor, at, minWidth = 600) {
  const width = Math.max((t1 - t0) * factor, minWidth);
  const share = t1 > t0 ? (at - t0) / (t1 - t0) : 0.5;
  const a = at - width * share;
  return [a, a + width];
}

// Hundredths of a decade (the server's quantisation) to a density.
export const Density = (q) => 10 ** (q / 100);
