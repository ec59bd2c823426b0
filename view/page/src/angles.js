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
