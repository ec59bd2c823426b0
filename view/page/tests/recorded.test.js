import {test} from 'node:test';
import assert from 'node:assert/strict';
import {AdvanceReplay, CreateReplay, FillHistory, PlayReplay, ReplayLatest, SeekReplay} from '../src/recorded.js';
import {CreateHistory, NewestTime, WindowStats} from '../src/history.js';

// Rows 4 ms apart: temperature 20 + i, x acceleration i, yaw 'nan' on row 2.
function rowsOf(count, t0 = 1766027112) {
  return Array.from({length: count}, (_, i) => ({
    t: t0 + 0.004 * i,
    tick: 100 + i,
    v: [String(20 + i), String(i), '0', '9.8', '0', '0', '0', '1', '2', i === 2 ? 'nan' : '3'],
  }));
}

test('the cursor: seeking, playing at the event time, stopping at the end', () => {
  const rows = rowsOf(6);  // 0 .. 0.020 s
  const r = CreateReplay({name: 'e'}, rows);
  assert.deepEqual(ReplayLatest(r), {tick: 100, v: rows[0].v});
  const seeks = [[rows[0].t + 0.009, 2], [rows[3].t, 3], [rows[0].t - 5, 0], [rows[5].t + 5, 5], [NaN, 0]];
  for (const [t, at] of seeks) {
    SeekReplay(r, t);
    assert.equal(r.at, at, `seek to ${t}`);
    assert.ok(r.time >= r.t0 && r.time <= r.t1);
  }
  assert.equal(AdvanceReplay(r, 0.01), false, 'not playing');
  PlayReplay(r, true);
  assert.equal(AdvanceReplay(r, 0.0085), true);
  assert.equal(ReplayLatest(r).tick, 102);
  assert.equal(AdvanceReplay(r, 1), true);
  assert.equal(r.at, 5);
  assert.equal(r.playing, false, 'stopped at the end');
  PlayReplay(r, true);
  assert.equal(r.at, 0, 'playing again starts over');
});

test('the rows as 10 ms buckets: extremes, means and what is not a number', () => {
  const h = CreateHistory(100);
  FillHistory(h, rowsOf(6));  // buckets of rows 0-2, 3-4, 5
  assert.equal(h.count, 3);
  assert.equal(NewestTime(h), 1766027112 + 0.02);
  const all = [1766027112, 1766027113];
  const x = WindowStats(h, 1, ...all);
  assert.equal(x.count, 6);
  assert.deepEqual([x.min, x.max], [0, 5]);
  assert.ok(Math.abs(x.mean - 2.5) < 1e-6);
  const yaw = WindowStats(h, 9, ...all);
  assert.equal(yaw.count, 5, 'nan counts for nothing');
  const firstBucket = WindowStats(h, 0, all[0], all[0] + 0.009);
  assert.deepEqual([firstBucket.min, firstBucket.max, firstBucket.count], [20, 22, 3]);
  FillHistory(h, []);
  assert.equal(h.count, 0, 'emptied');
});
