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
function trace(lo, hi, wrap = 0) {
  const n = lo.length;
  const xs = Float64Array.from({length: n}, (_, i) => i);
  const path = recorder();
  const cols = {x: new Float64Array(n), top: new Float64Array(n), bottom: new Float64Array(n)};
  const frame = {left: 0, xMin: 0, kx: 0.1, top: 0, yMax: 10, ky: 1, wrap};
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

test('a wrapping angle breaks where it crosses the wrap, never joining the two ends', () => {
  // Degrees: a turn across +180 to -180 (inside one bucket, then between two buckets).
  const cases = [
    ['inside a bucket', [170, 175, -179, -170, -165], [172, 179, 179, -168, -160], [[0, 1], [3, 4]]],
    ['between buckets', [170, 176, -179, -172], [175, 179.5, -176, -170], [[0, 1], [2, 3]]],
    ['no wrap: a fast turn within the circle stays one run', [10, 40, 80], [30, 70, 100], [[0, 2]]],
  ];
  for (const [label, lo, hi, want] of cases) {
    const n = lo.length;
    const xs = Float64Array.from({length: n}, (_, i) => i);
    const path = recorder();
    const cols = {x: new Float64Array(n), top: new Float64Array(n), bottom: new Float64Array(n)};
    const frame = {left: 0, xMin: 0, kx: 10, top: 0, yMax: 180, ky: 1, wrap: 180};
    TraceEnvelope(xs, Float64Array.from(lo), Float64Array.from(hi), 0, n - 1, frame, cols, path);
    const runs = path.runs.map((run) => [run[0][0] / 10, Math.max(...run.map(([x]) => x)) / 10]);
    assert.deepEqual(runs, want, label);
  }
  // Without wrap the same data is one outline with its full-height stroke.
  assert.equal(trace([170, 175, -179], [172, 179, 179]).length, 1);
});
