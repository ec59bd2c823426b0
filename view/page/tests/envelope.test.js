import {test} from 'node:test';
import assert from 'node:assert/strict';
import {TraceEnvelope} from '../src/envelope.js';

// Records the outline: one entry per closed run, each a list of [x, y] points.
function recorder() {
  const runs = [];
  return {
    runs,
    moveTo: (x, y) => runs.push([[x, y]]),
    lineTo: (x, y) => runs[runs.length - 1].push([x, y]),
    closePath: () => {},
  };
}

// n buckets at times 0..n-1, ten buckets to a pixel column, values 0..10 onto pixels 10..0.
function trace(lo, hi) {
  const n = lo.length;
  const xs = Float64Array.from({length: n}, (_, i) => i);
  const path = recorder();
  const cols = {x: new Float64Array(n), top: new Float64Array(n), bottom: new Float64Array(n)};
  const frame = {left: 0, xMin: 0, kx: 0.1, top: 0, yMax: 10, ky: 1};
  TraceEnvelope(xs, Float64Array.from(lo), Float64Array.from(hi), 0, n - 1, frame, cols, path);
  return path.runs;
}

test('a one-bucket spike among many per pixel column stays in the outline', () => {
  const lo = new Array(100).fill(1);
  const hi = new Array(100).fill(2);
  hi[57] = 10;   // column round(5.7) = 6
  lo[12] = -3;   // column round(1.2) = 1
  const [run, ...more] = trace(lo, hi);
  assert.equal(more.length, 0);
  const topEdge = run.slice(0, 11);      // columns 0..10 along the maxima
  const bottomEdge = run.slice(11).reverse();
  assert.deepEqual(topEdge.map(([x]) => x), [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
  assert.deepEqual(topEdge.map(([, y]) => y), [8, 8, 8, 8, 8, 8, 0, 8, 8, 8, 8]);
  assert.deepEqual(bottomEdge.map(([, y]) => y), [9, 13, 9, 9, 9, 9, 9, 9, 9, 9, 9]);
});

test('buckets without a value split the outline', () => {
  const lo = new Array(40).fill(0);
  const hi = new Array(40).fill(1);
  lo[20] = NaN;
  hi[20] = NaN;
  hi[39] = NaN;  // half-missing counts as missing
  const runs = trace(lo, hi);
  assert.equal(runs.length, 2);
  assert.deepEqual([runs[0][0][0], runs[1][0][0]], [0, 2]);
  assert.deepEqual(trace([NaN, NaN], [NaN, NaN]), []);
});
