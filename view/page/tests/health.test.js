// The failure marks of the plots: kept as long as the history, found per
// reading within a time range.
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {AddMarks, CreateMarks, MarksBetween} from '../src/marks.js';

test('marks are found per reading within the range, a bucket early included', () => {
  const m = CreateMarks(8);
  AddMarks(m, [[100.01, 0, 0, 3], [100.5, 1, 0, 0], [101.0, 0, 2, 1]]);
  assert.deepEqual(MarksBetween(m, [2], 100, 102), [100.01, 101.0]);
  assert.deepEqual(MarksBetween(m, [0], 100, 102), [100.5]);
  assert.deepEqual(MarksBetween(m, [1], 100, 100.9), []);
  assert.deepEqual(MarksBetween(m, [0, 1], 100.505, 101.0), [100.5, 101.0]);  // the bucket ending at 100.5 shows
});

test('the ring keeps the newest marks in order; marks sent again are held once; junk is skipped', () => {
  const m = CreateMarks(4);
  AddMarks(m, [[1, 1, 0, 0], [2, 1, 0, 0], null, ['x'], [3, 1, 0, 0], [4, 1, 0, 0], [5, 1, 0, 0], [6, 1, 0, 0]]);
  assert.deepEqual(MarksBetween(m, [0], 0, 10), [3, 4, 5, 6]);
  AddMarks(m, 'not a list');
  AddMarks(m, [[5, 1, 0, 0], [6, 1, 0, 0]]);  // a reconnection's kept minute
  assert.deepEqual(MarksBetween(m, [0], 0, 10), [3, 4, 5, 6]);
  AddMarks(m, [[6, 1, 0, 0], [9, 1, 0, 0]]);  // a restarted view's first mark
  assert.deepEqual(MarksBetween(m, [0], 0, 10), [4, 5, 6, 9]);
});
