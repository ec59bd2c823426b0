// Moving through the kept minute while the plots stand still: panning and
// zooming a time range [t0, t1] (seconds) inside the data's [first, last].

const minSpan = 0.05;  // s: five buckets

// The range moved by dt seconds, kept inside [first, last] where it fits.
export function PanRange([t0, t1], dt, [first, last]) {
  const span = t1 - t0;
  let a = t0 + dt;
  if (a + span > last) a = last - span;
  if (a < first) a = first;
  return [a, a + span];
}

// The range scaled by factor (< 1 zooms in) about the time `at`, at least
// minSpan long, and no longer than the data (then it is all of the data).
export function ZoomRange([t0, t1], factor, at, [first, last]) {
  const span = Math.min(Math.max((t1 - t0) * factor, minSpan), Math.max(last - first, minSpan));
  const f = t1 > t0 ? (at - t0) / (t1 - t0) : 0.5;
  return PanRange([at - f * span, at - f * span + span], 0, [first, last]);
}
