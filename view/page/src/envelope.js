// How a reading is drawn: the outline of its per-bucket minima and maxima, with
// all buckets that fall on one pixel column merged into that column's extremes,
// so a one-tick spike stays visible however many buckets share a pixel, and the
// drawing costs one fill and one stroke per reading whatever the bucket count.

function columnsFor(n) {
  return {x: new Float64Array(n), top: new Float64Array(n), bottom: new Float64Array(n)};
}

// Traces buckets first..last (times xs, minima lo, maxima hi) onto `path`
// (moveTo/lineTo/closePath): one closed outline per run of finite buckets, along
// the maxima and back along the minima. `frame` maps values to pixels linearly:
// x -> left + (x - xMin) * kx, y -> top + (yMax - y) * ky. `cols` is scratch with
// room for every pixel column the buckets can fall on. An angle that wraps
// (frame.wrap: half its circle, e.g. 180 for ±180°) is broken where it jumps
// across the wrap: a bucket spanning more than half the circle is left out and
// two buckets whose middles lie more than half a circle apart are not joined,
// so a wrap draws no stroke from one end of the axis to the other.
export function TraceEnvelope(xs, lo, hi, first, last, frame, cols, path) {
  const {left, xMin, kx, top: plotTop, yMax, ky} = frame;
  const wrap = frame.wrap || 0;
  const {x: cx, top, bottom} = cols;
  let n = 0;
  let lastMiddle = NaN;
  const flush = () => {
    if (n === 0) return;
    path.moveTo(cx[0], top[0]);
    for (let k = 1; k < n; k++) path.lineTo(cx[k], top[k]);
    for (let k = n - 1; k >= 0; k--) path.lineTo(cx[k], bottom[k]);
    path.closePath();
    n = 0;
  };
  for (let i = first; i <= last; i++) {
    const a = lo[i];
    const b = hi[i];
    if (a !== a || b !== b) {
      flush();
      continue;
    }
    if (wrap > 0) {
      const middle = (a + b) / 2;
      const jumped = Math.abs(middle - lastMiddle) > wrap;
      lastMiddle = middle;
      if (b - a > wrap) {
        flush();
        lastMiddle = NaN;
        continue;
      }
      if (jumped) flush();
    }
    const x = Math.round(left + (xs[i] - xMin) * kx);
    const yTop = plotTop + (yMax - b) * ky;
    const yBottom = plotTop + (yMax - a) * ky;
    if (n > 0 && x === cx[n - 1]) {
      if (yTop < top[n - 1]) top[n - 1] = yTop;
      if (yBottom > bottom[n - 1]) bottom[n - 1] = yBottom;
    } else if (n < cx.length) {
      cx[n] = x;
      top[n] = yTop;
      bottom[n] = yBottom;
      n++;
    }
  }
  flush();
}

// A uPlot path builder for a series holding maxima whose minima are the series
// just before it (wrap: see TraceEnvelope; a number, or a function asked at
// every draw). Its scratch grows only with the chart's width.
export function CreateEnvelopePaths(wrap = 0) {
  let cols = columnsFor(0);
  return (u, si, i0, i1) => {
    const xs = u.data[0];
    const {min: xMin, max: xMax} = u.scales.x;
    const {min: yMin, max: yMax} = u.scales.y;
    const {left, top, width, height} = u.bbox;  // canvas pixels
    const need = Math.ceil(width) + 4;
    if (cols.x.length < need) cols = columnsFor(need);
    const frame = {left, xMin, kx: width / (xMax - xMin), top, yMax, ky: height / (yMax - yMin),
      wrap: typeof wrap === 'function' ? wrap() : wrap};
    const path = new Path2D();
    // One bucket beyond each end, so the outline runs to the plot's edges.
    TraceEnvelope(xs, u.data[si - 1], u.data[si], Math.max(0, i0 - 1), Math.min(xs.length - 1, i1 + 1), frame, cols, path);
    return {stroke: path, fill: path, clip: null, band: null, gaps: null, flags: 0};
  };
}
