import {test} from 'node:test';
import assert from 'node:assert/strict';
import {NiceRange} from '../src/scale.js';

test('the value range holds the data, at least minSpan tall, on round ends', () => {
  for (const [lo, hi, minSpan, want] of [
    [9.7, 9.9, 0.2, [9.65, 9.95]],
    [-3.2, 12.4, 0.2, [-5, 15]],
    [0, 0, 2, [-1.5, 1.5]],
    [25.5, 25.5, 0.5, [25.2, 25.8]],
    [-179, 179, 2, [-200, 200]],
    [1e-4, 2e-4, 0.02, [-0.015, 0.015]],
  ]) {
    const [a, b] = NiceRange(lo, hi, minSpan);
    assert.ok(Math.abs(a - want[0]) < 1e-9 && Math.abs(b - want[1]) < 1e-9, `${lo}..${hi}: ${a}..${b}`);
  }
});

test('no data gives a range around zero; a span too large to pad is kept', () => {
  assert.deepEqual(NiceRange(Infinity, -Infinity, 2), [-1, 1]);
  assert.deepEqual(NiceRange(NaN, NaN, 0.5), [-0.25, 0.25]);
  assert.deepEqual(NiceRange(-1e308, 1e308, 1), [-1e308, 1e308]);
});
