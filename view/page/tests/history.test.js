import {test} from 'node:test';
import assert from 'node:assert/strict';
import {AddBucket, ClearHistory, CopyWindow, CreateHistory, CreateWindow, NewestTime} from '../src/history.js';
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
