import {test} from 'node:test';
import assert from 'node:assert/strict';
import {FirstAtOrAfter} from '../src/search.js';

test('the first time at or after x, or after it, among ordered times with repeats', () => {
  const times = [1, 2, 2, 2, 5];
  const at = (p) => times[p];
  // [x, at or after, after]
  const cases = [[0, 0, 0], [1, 0, 1], [1.5, 1, 1], [2, 1, 4], [3, 4, 4], [5, 4, 5], [9, 5, 5]];
  for (const [x, atOrAfter, after] of cases) {
    assert.equal(FirstAtOrAfter(times.length, at, x), atOrAfter, `at or after ${x}`);
    assert.equal(FirstAtOrAfter(times.length, at, x, true), after, `after ${x}`);
  }
  assert.equal(FirstAtOrAfter(0, at, 1), 0, 'no times');
});
