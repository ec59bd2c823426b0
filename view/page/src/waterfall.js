// The vibration panel's waterfall of the last minute, kept in the model from
// the page's start (the panel loads later and draws it): a row a spectrum, the
// three axes' densities summed per bin in decades, the newest WaterfallRows,
// each with the colours' reference at the moment it came (its top: log10 of
// the largest sum, following a falling level slowly). A new connection's first
// message brings the rows the view kept (the stream's "waterfall" event,
// waterfall.hpp on the server); they take the place of those held, as if they
// had come one by one.

export const WaterfallRows = 120;  // a minute at two spectra a second
export const WaterfallDecades = 6;  // the colours span this much below the minute's top
const topFalls = 0.005;  // decades a row: how fast the reference follows a falling level
// A dark-to-light ramp (black, purple, red, orange, pale yellow): readable on
// either scheme, since the waterfall brings its own dark ground.
const ramp = [[0, 0, 4], [59, 15, 112], [140, 41, 129], [222, 73, 104], [254, 159, 109], [252, 253, 191]];

// Hundredths of a decade (the server's quantisation) to a density.
export const Density = (q) => 10 ** (q / 100);

export function CreateWaterfall() {
  return {
    bins: 0,  // columns of a row: the spectra's bins
    count: 0,  // rows held
    next: 0,  // the slot of the next row
    levels: new Float32Array(0),  // a row of decades every `bins`
    tops: new Float64Array(WaterfallRows),
    top: -Infinity,
    newest: NaN,  // the Unix time of the newest row, where the view told it
    version: 0,  // counts the changes, for the panel to draw again
  };
}

function restart(w, bins) {
  if (w.levels.length !== bins * WaterfallRows) w.levels = new Float32Array(bins * WaterfallRows);
  w.bins = bins;
  w.count = 0;
  w.next = 0;
  w.top = -Infinity;
  w.newest = NaN;
  w.version++;
}

function push(w, row, time) {
  let rowTop = -Infinity;
  for (let k = 2; k < w.bins; k++) rowTop = Math.max(rowTop, row[k]);
  w.top = Math.max(rowTop, w.top - topFalls);
  w.levels.set(row, w.next * w.bins);
  w.tops[w.next] = w.top;
  w.next = (w.next + 1) % WaterfallRows;
  w.count = Math.min(w.count + 1, WaterfallRows);
  w.newest = time;
  w.version++;
}

// A spectrum (the stream's "spectrum" event) on top; spectra of another bin
// count start afresh. The one that follows the view's rows is their newest
// already (the same time): it is not added twice.
export function AddSpectrumRow(w, s) {
  if (typeof s.t === 'number' && s.t === w.newest) return;
  const bins = s.psd[0].length;
  if (bins !== w.bins) restart(w, bins);
  const row = new Float32Array(bins);
  for (let k = 0; k < bins; k++) {
    row[k] = Math.log10(Density(s.psd[0][k]) + Density(s.psd[1][k]) + Density(s.psd[2][k]));
  }
  push(w, row, s.t);
}

// The view's rows (oldest first, `step` bins a column) instead of those held,
// each column stretched over its bins.
export function TakeWaterfall(w, m) {
  if (!Number.isInteger(m.bins) || m.bins < 1 || !(m.step >= 1) || !Array.isArray(m.rows)) return;
  restart(w, m.bins);
  const row = new Float32Array(m.bins);
  const first = Math.max(m.rows.length - WaterfallRows, 0);
  for (let r = first; r < m.rows.length; r++) {
    for (let k = 0; k < m.bins; k++) row[k] = m.rows[r][Math.floor(k / m.step)] / 100;
    push(w, row, m.times?.[r]);
  }
}

// The rows as RGBA pixels (bins x WaterfallRows, into data), the newest on
// top; a row not held is left transparent (the canvas' ground shows).
export function WaterfallPixels(w, data) {
  data.fill(0);
  for (let y = 0; y < w.count; y++) {
    const slot = (w.next - 1 - y + WaterfallRows) % WaterfallRows;
    const top = w.tops[slot];
    for (let k = 0; k < w.bins; k++) {
      const t = 1 - (top - w.levels[slot * w.bins + k]) / WaterfallDecades;
      const x = (t > 0 ? Math.min(t, 1) : 0) * (ramp.length - 1);
      const i = Math.min(Math.floor(x), ramp.length - 2);
      const f = x - i;
      const at = 4 * (y * w.bins + k);
      for (let c = 0; c < 3; c++) data[at + c] = Math.round(ramp[i][c] + (ramp[i + 1][c] - ramp[i][c]) * f);
      data[at + 3] = 255;
    }
  }
}
