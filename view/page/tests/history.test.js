import {test} from 'node:test';
import assert from 'node:assert/strict';
import {
  AddBucket, BucketIndexAt, ClearHistory, CopyWindow, CreateHistory, CreateWindow, NewestTime, ResyncHistory, WindowStats,
} from '../src/history.js';
import {ChannelCount} from '../src/channels.js';

// A bucket row at time t whose every channel c spans [t * 10 + c, t * 10 + c + 0.5].
function row(t) {
  const r = [t];
  for (let c = 0; c < ChannelCount; c++) r.push(t * 10 + c, t * 10 + c + 0.5);
  return r;
}

function fill(h, first, last) {
  for (let i = first; i <= last; i++) assert.equal(AddBucket(h, i, row(i)), true);
}

function copied(h, t0, t1) {
  const w = CreateWindow(h.capacity);
  const n = CopyWindow(h, t0, t1, w);
  return {n, t: Array.from(w.t.subarray(0, n)), w};
}

test('a window is copied oldest first, bounds included', () => {
  const h = CreateHistory(8);
  fill(h, 0, 5);
  const {n, t, w} = copied(h, 2, 4);
  assert.equal(n, 3);
  assert.deepEqual(t, [2, 3, 4]);
  assert.deepEqual(Array.from(w.lo[3].subarray(0, n)), [23, 33, 43]);
  assert.deepEqual(Array.from(w.hi[9].subarray(0, n)), [29.5, 39.5, 49.5]);
  assert.equal(NewestTime(h), 5);
});

test('the ring keeps the newest buckets and copies across its wrap in order', () => {
  const h = CreateHistory(4);
  fill(h, 0, 9);  // 10 buckets through a ring of 4: slots wrap twice
  assert.equal(h.count, 4);
  for (const [t0, t1, want] of [[-1, 99, [6, 7, 8, 9]], [7, 8, [7, 8]], [9, 9, [9]], [0, 5, []]]) {
    const {t, w} = copied(h, t0, t1);
    assert.deepEqual(t, want, `window ${t0}..${t1}`);
    assert.deepEqual(Array.from(w.lo[0].subarray(0, want.length)), want.map((x) => x * 10));
  }
});

test('a window ending at a bucket\'s time holds that bucket, at Unix times too', () => {
  // At 1.8e9 s a double resolves about 2.4e-7 s: no epsilon may stand in for "at or before".
  for (const base of [0, 1797402253]) {
    const h = CreateHistory(8);
    const times = [0.164, 0.174, 0.182].map((f) => base + f);
    times.forEach((t, i) => AddBucket(h, i, [t, ...row(i).slice(1)]));
    assert.deepEqual(copied(h, times[0], times[2]).t, times, `base ${base}`);
    assert.deepEqual(copied(h, times[1], times[1]).t, [times[1]], `base ${base}`);
  }
});

test('a bucket sent again replaces the newest; older numbers are ignored; a jump is kept', () => {
  const h = CreateHistory(8);
  fill(h, 0, 2);
  const grown = row(2.5);
  assert.equal(AddBucket(h, 2, grown), true);
  assert.equal(AddBucket(h, 1, row(7)), true);
  assert.equal(AddBucket(h, 40, row(3)), true);
  const {t, w} = copied(h, -1, 99);
  assert.deepEqual(t, [0, 1, 2.5, 3]);
  assert.equal(w.hi[0][2], 25.5);
  assert.equal(h.lastIndex, 40);
});

test('missing readings become NaN and malformed rows are refused', () => {
  const h = CreateHistory(4);
  const r = row(1);
  r[1] = null;              // channel 0 min
  r[2] = null;              // channel 0 max
  r[3] = 1e999;             // an infinite value parses as Infinity
  assert.equal(AddBucket(h, 0, r), true);
  for (const bad of [null, [1, 2, 3], row(2).slice(1), ['1', ...row(2).slice(1)], 'x']) {
    assert.equal(AddBucket(h, 1, bad), false);
  }
  const {n, w} = copied(h, 0, 9);
  assert.equal(n, 1);
  assert.ok(Number.isNaN(w.lo[0][0]) && Number.isNaN(w.hi[0][0]) && Number.isNaN(w.lo[1][0]));
  assert.equal(w.hi[1][0], 11.5);
});

test('times never run backwards, so the plots stay ordered', () => {
  const h = CreateHistory(4);
  AddBucket(h, 0, row(5));
  AddBucket(h, 1, row(4));
  assert.deepEqual(copied(h, 0, 9).t, [5, 5]);
});

test('a cleared history is empty and fills again from any number', () => {
  const h = CreateHistory(4);
  fill(h, 0, 6);
  ClearHistory(h);
  assert.ok(Number.isNaN(NewestTime(h)));
  assert.equal(copied(h, -99, 99).n, 0);
  fill(h, 3, 4);
  assert.deepEqual(copied(h, -99, 99).t, [3, 4]);
});

// Buckets as the server makes them from samples: per channel min, max and
// [count, mean, mean square] as float32, NaN samples left out.
function bucketOf(t, samples) {
  const row = [t];
  const sums = [];
  for (let c = 0; c < ChannelCount; c++) {
    const finite = samples.map((s) => s[c]).filter(Number.isFinite);
    row.push(finite.length ? Math.min(...finite) : null, finite.length ? Math.max(...finite) : null);
    const mean = finite.reduce((a, v) => a + v, 0) / finite.length;
    const square = finite.reduce((a, v) => a + v * v, 0) / finite.length;
    sums.push(finite.length, finite.length ? Math.fround(mean) : null, finite.length ? Math.fround(square) : null);
  }
  row.push(sums);
  return row;
}

test('window statistics equal those of every sample in the span', () => {
  // 40 buckets of ten samples (the last one short); channel 2 has NaN samples,
  // channel 3 none finite; the values carry three decimals as printed.
  const samples = [];
  for (let i = 0; i < 395; i++) {
    const s = [];
    for (let c = 0; c < ChannelCount; c++) s.push(Math.round(1000 * (9.8 * Math.sin(i / 17 + c) + c)) / 1000);
    if (i % 7 === 0) s[2] = NaN;
    s[3] = NaN;
    samples.push(s);
  }
  const h = CreateHistory(64);
  for (let b = 0; b * 10 < samples.length; b++) AddBucket(h, b, bucketOf(100 + b, samples.slice(10 * b, 10 * b + 10)));
  for (const [t0, t1] of [[0, 1e9], [105, 105], [103.5, 120], [139, 139]]) {
    const held = samples.filter((_, i) => 100 + Math.floor(i / 10) >= t0 && 100 + Math.floor(i / 10) <= t1);
    for (const c of [0, 1, 2, 9]) {
      const v = held.map((s) => s[c]).filter(Number.isFinite);
      const mean = v.reduce((a, x) => a + x, 0) / v.length;
      const rms = Math.sqrt(v.reduce((a, x) => a + x * x, 0) / v.length);
      const got = WindowStats(h, c, t0, t1);
      const at = `channel ${c} over ${t0}..${t1}`;
      assert.equal(got.count, v.length, at);
      assert.equal(got.min, Math.min(...v), at);
      assert.equal(got.max, Math.max(...v), at);
      assert.equal(got.p2p, Math.max(...v) - Math.min(...v), at);
      assert.ok(Math.abs(got.mean - mean) <= 1e-6 * (1 + Math.abs(mean)), `${at}: mean ${got.mean} vs ${mean}`);
      assert.ok(Math.abs(got.rms - rms) <= 1e-6 * rms, `${at}: rms ${got.rms} vs ${rms}`);
    }
    const none = WindowStats(h, 3, t0, t1);
    assert.ok(none.count === 0 && [none.min, none.max, none.mean, none.rms, none.p2p].every(Number.isNaN));
  }
  const empty = WindowStats(h, 0, 200, 300);
  assert.equal(empty.count, 0);
  assert.ok(Number.isNaN(empty.mean) && Number.isNaN(empty.max));
});

test('a row without its sums block counts for no statistics; fields after it are left alone', () => {
  const h = CreateHistory(4);
  assert.equal(AddBucket(h, 0, row(1)), true);
  const r = bucketOf(2, [Array(ChannelCount).fill(3)]);
  r.push({failures: 2});
  assert.equal(AddBucket(h, 1, r), true);
  const s = WindowStats(h, 0, 0, 9);
  assert.deepEqual([s.count, s.mean, s.min, s.max], [1, 3, 3, 10.5]);
});

test('a new connection skips the buckets held and keeps a gap where the numbers do not follow on', () => {
  const cases = [
    // [label, the numbers and times the new connection sends, held times after, restarts, gaps]
    ['the same view again', [[0, 0], [1, 1], [2, 2], [3, 3], [4, 4]], [0, 1, 2, 3, 4], 0, 0],
    ['the view restarted', [[0, 10], [1, 11]], [0, 1, 2, 2, 10, 11], 1, 1],
    ['buckets were missed', [[6, 6], [7, 7]], [0, 1, 2, 2, 6, 7], 0, 1],
  ];
  for (const [label, sent, want, restarts, gaps] of cases) {
    const h = CreateHistory(16);
    fill(h, 0, 2);
    ResyncHistory(h);
    for (const [i, t] of sent) AddBucket(h, i, row(t));
    const {t, w} = copied(h, -99, 99);
    assert.deepEqual(t, want, label);
    assert.equal(h.restarts, restarts, label);
    assert.equal(t.filter((_, k) => Number.isNaN(w.lo[0][k])).length, gaps, label);
    assert.equal(BucketIndexAt(h, h.count - 1), sent[sent.length - 1][0], label);
  }
});
