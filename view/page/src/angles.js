// Angles in degrees, and the display-only yaw offset ("zero yaw").

// Maps any finite angle into [-180, 180).
export function Wrap180(degrees) {
  const r = (degrees + 180) % 360;
  return (r < 0 ? r + 360 : r) - 180;
}

// The yaw as shown once `offset` has been subtracted.
export function ShownYaw(yaw, offset) {
  return offset === 0 ? yaw : Wrap180(yaw - offset);
}

// Shifts n yaw envelopes (lo[i]..hi[i]) by -offset in place. An envelope that
// then straddles ±180 (or already covered the whole circle) becomes the whole
// circle: the min and max alone cannot tell which way round the samples lay.
export function ShiftYawEnvelopes(lo, hi, n, offset) {
  if (offset === 0) return;
  for (let i = 0; i < n; i++) {
    const a = lo[i];
    const b = hi[i];
    if (!(b - a < 360)) {  // NaN stays NaN below
      if (a === a && b === b) { lo[i] = -180; hi[i] = 180; }
      continue;
    }
    const sa = Wrap180(a - offset);
    const sb = Wrap180(b - offset);
    if (sb >= sa) {
      lo[i] = sa;
      hi[i] = sb;
    } else {
      lo[i] = -180;
      hi[i] = 180;
    }
  }
}

// Unwraps n yaw envelopes (degrees within ±180) in place into one continuous
// angle, less `offset`: each bucket is moved by whole turns to lie nearest the
// one before. A bucket whose min and max lie more than half a circle apart
// crossed ±180 inside it: its samples are the short arc between them across
// the wrap. Buckets without samples are skipped.
export function UnwrapYawEnvelopes(lo, hi, n, offset) {
  let previous = NaN;
  for (let i = 0; i < n; i++) {
    let a = lo[i];
    let b = hi[i];
    if (a !== a || b !== b) continue;
    if (b - a > 180) [a, b] = [b - 360, a];  // the arc across ±180, below -180
    const middle = (a + b) / 2;
    const turns = previous === previous ? Math.round((previous - middle) / 360) : 0;
    lo[i] = a + 360 * turns - offset;
    hi[i] = b + 360 * turns - offset;
    previous = middle + 360 * turns;
  }
}
