// A fixed-size ring of buckets (the min/max of each reading over 10 ms), so the
// page holds at most the last minute whatever the run time: nothing grows.
import {ChannelCount} from './channels.js';
import {FirstAtOrAfter} from './search.js';

// capacity buckets; lo/hi hold channel c of ring slot s at c * capacity + s.
// A reading without a finite sample in a bucket is NaN. n, mean and square hold
// the bucket's count of finite samples, their mean and their mean square (the
// server's float precision is all they carry), for statistics of any span.
export function CreateHistory(capacity) {
  return {
    capacity,
    t: new Float64Array(capacity),
    lo: new Float64Array(ChannelCount * capacity),
    hi: new Float64Array(ChannelCount * capacity),
    n: new Uint8Array(ChannelCount * capacity),
    mean: new Float32Array(ChannelCount * capacity),
    square: new Float32Array(ChannelCount * capacity),
    first: 0,       // ring slot of the oldest bucket
    count: 0,
    lastIndex: -1,  // server's number of the newest bucket, -1 when empty
    resync: false,  // a new connection's buckets are coming: skip what is held
    restarts: 0,    // times the server's numbers began again (the view restarted)
  };
}

// A new connection sends the server's kept minute again: its buckets up to the
// newest held are skipped, and if the numbers then do not follow on (the view
// restarted, or buckets were missed) a gap is kept before the new ones.
export function ResyncHistory(h) {
  h.resync = h.count > 0;
}

export function ClearHistory(h) {
  h.first = 0;
  h.count = 0;
  h.lastIndex = -1;
  h.resync = false;
}

function slotOf(h, position) {
  const s = h.first + position;
  return s < h.capacity ? s : s - h.capacity;
}

// null (no finite sample) and anything not a finite number become NaN.
function reading(value) {
  return typeof value === 'number' && Number.isFinite(value) ? value : NaN;
}

// Stores the server's bucket number `index`, a row [t, min0, max0, ... min9, max9,
// [n0, mean0, square0, ... n9, mean9, square9]] (the last block optional: without
// it the bucket counts for no statistics; more fields after it are left alone).
// A bucket sent again replaces the newest one (the last bucket may grow once the
// input has ended); older numbers are ignored; a jump in numbers is just a jump.
// Returns false for a row of the wrong shape.
export function AddBucket(h, index, row) {
  if (!Array.isArray(row) || row.length < 1 + 2 * ChannelCount || !Number.isFinite(row[0])) return false;
  if (h.resync) {
    if (!(row[0] > NewestTime(h))) return true;  // held already
    h.resync = false;
    if (index < h.lastIndex || index > h.lastIndex + 1) {
      if (index < h.lastIndex) h.restarts++;
      addGap(h);
      h.lastIndex = index - 1;
    }
  }
  if (index < h.lastIndex) return true;
  let slot;
  if (index === h.lastIndex && h.count > 0) {
    slot = slotOf(h, h.count - 1);
  } else {
    slot = nextSlot(h);
  }
  // Times must not go backwards for the plots; the server smooths them, this only guards.
  const previous = h.count > 1 ? h.t[slotOf(h, h.count - 2)] : -Infinity;
  h.t[slot] = Math.max(row[0], previous);
  for (let c = 0; c < ChannelCount; c++) {
    h.lo[c * h.capacity + slot] = reading(row[1 + 2 * c]);
    h.hi[c * h.capacity + slot] = reading(row[2 + 2 * c]);
  }
  const sums = row[1 + 2 * ChannelCount];
  const withSums = Array.isArray(sums) && sums.length >= 3 * ChannelCount;
  for (let c = 0; c < ChannelCount; c++) {
    const at = c * h.capacity + slot;
    const n = withSums ? sums[3 * c] : 0;
    const mean = withSums ? reading(sums[3 * c + 1]) : NaN;
    const square = withSums ? reading(sums[3 * c + 2]) : NaN;
    const ok = Number.isInteger(n) && n > 0 && n < 256 && mean === mean && square === square;
    h.n[at] = ok ? n : 0;
    h.mean[at] = ok ? mean : 0;
    h.square[at] = ok ? square : 0;
  }
  h.lastIndex = index;
  return true;
}

function nextSlot(h) {
  if (h.count < h.capacity) return slotOf(h, h.count++);
  const slot = h.first;
  h.first = slotOf(h, 1);
  return slot;
}

// A bucket without samples at the newest time: the plots break there.
function addGap(h) {
  const t = NewestTime(h);
  const slot = nextSlot(h);
  h.t[slot] = t;
  for (let c = 0; c < ChannelCount; c++) {
    const at = c * h.capacity + slot;
    h.lo[at] = h.hi[at] = NaN;
    h.n[at] = 0;
  }
}

export function NewestTime(h) {
  return h.count > 0 ? h.t[slotOf(h, h.count - 1)] : NaN;
}

// Position (0 = oldest) of the first bucket with time >= t (> t when `after`).
function firstAtOrAfter(h, t, after = false) {
  return FirstAtOrAfter(h.count, (p) => h.t[slotOf(h, p)], t, after);
}

// Positions [a, b) (0 = oldest) of the buckets with t0 <= t <= t1.
export function BucketSpan(h, t0, t1) {
  return [firstAtOrAfter(h, t0), firstAtOrAfter(h, t1, true)];
}

// The server's number of the bucket at position p (0 = oldest).
export function BucketIndexAt(h, p) {
  return h.lastIndex - (h.count - 1 - p);
}

// Statistics of channel c over every sample of the buckets with t0 <= t <= t1:
// {count, min, max, mean, rms, p2p}; NaN figures when no sample was finite. Min
// and max are the buckets' own (every sample's), mean and RMS weigh each bucket
// by its count of finite samples.
export function WindowStats(h, c, t0, t1) {
  const [a, b] = BucketSpan(h, t0, t1);
  const base = c * h.capacity;
  let count = 0;
  let sum = 0;
  let squares = 0;
  let min = Infinity;
  let max = -Infinity;
  for (let p = a; p < b; p++) {
    const at = base + slotOf(h, p);
    const lo = h.lo[at];
    const hi = h.hi[at];
    if (lo < min) min = lo;  // NaN compares false: skipped
    if (hi > max) max = hi;
    const n = h.n[at];
    if (n > 0) {
      count += n;
      sum += n * h.mean[at];
      squares += n * h.square[at];
    }
  }
  if (!(min <= max)) min = max = NaN;
  const mean = count > 0 ? sum / count : NaN;
  const rms = count > 0 ? Math.sqrt(squares / count) : NaN;
  return {count, min, max, mean, rms, p2p: max - min};
}

// Storage for a copy of up to `capacity` buckets in time order, the layout the
// plots read: t, and per channel lo/hi arrays.
export function CreateWindow(capacity) {
  const w = {capacity, count: 0, t: new Float64Array(capacity), lo: [], hi: []};
  for (let c = 0; c < ChannelCount; c++) {
    w.lo.push(new Float64Array(capacity));
    w.hi.push(new Float64Array(capacity));
  }
  return w;
}

function copyRun(from, fromStart, to, toStart, n) {
  to.set(from.subarray(fromStart, fromStart + n), toStart);
}

// Copies the buckets with t0 <= t <= t1 into w, oldest first; returns their count.
export function CopyWindow(h, t0, t1, w) {
  const a = firstAtOrAfter(h, t0);
  const b = Math.min(firstAtOrAfter(h, t1, true), a + w.capacity);
  const n = Math.max(0, b - a);
  // At most two runs: up to the end of the ring, then from its start.
  const s = slotOf(h, a);
  const n1 = Math.min(n, h.capacity - s);
  const n2 = n - n1;
  copyRun(h.t, s, w.t, 0, n1);
  copyRun(h.t, 0, w.t, n1, n2);
  for (let c = 0; c < ChannelCount; c++) {
    const base = c * h.capacity;
    copyRun(h.lo, base + s, w.lo[c], 0, n1);
    copyRun(h.lo, base, w.lo[c], n1, n2);
    copyRun(h.hi, base + s, w.hi[c], 0, n1);
    copyRun(h.hi, base, w.hi[c], n1, n2);
  }
  w.count = n;
  return n;
}
