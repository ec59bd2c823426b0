// The value axis of a plot: a range on round steps around the data.

// The smallest of 1, 2, 5 x 10^n not below raw.
function niceStep(raw) {
  const p = Math.pow(10, Math.floor(Math.log10(raw)));
  const m = raw / p;
  return (m <= 1 ? 1 : m <= 2 ? 2 : m <= 5 ? 5 : 10) * p;
}

// The y range for values lo..hi: at least minSpan tall, padded, on round steps,
// so the axis stays still while the data moves a little. No data (lo > hi, NaN)
// gives a range around 0; a span too large to pad is used as it is.
export function NiceRange(lo, hi, minSpan) {
  if (!(lo <= hi)) return [-minSpan / 2, minSpan / 2];
  if (!Number.isFinite(hi - lo)) return [lo, hi];
  if (hi - lo < minSpan) {
    const mid = (lo + hi) / 2;
    lo = mid - minSpan / 2;
    hi = mid + minSpan / 2;
  }
  const pad = (hi - lo) * 0.03;
  const step = niceStep((hi - lo + 2 * pad) / 5);
  const range = [Math.floor((lo - pad) / step) * step, Math.ceil((hi + pad) / step) * step];
  return Number.isFinite(range[0]) && Number.isFinite(range[1]) ? range : [lo, hi];
}
