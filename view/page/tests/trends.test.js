import test from 'node:test';
import assert from 'node:assert/strict';
import {BaselineOf, ChartData, PanRange, TrendCharts, TrendsUrl, ZoomRange} from '../src/trends.js';

test('the question names the span, the points and the columns with plain commas', () => {
  assert.equal(TrendsUrl(100.7, 200.2, 9000, {columns: ['velocity_x', 'groups'], spectrum: true}),
    'trends.json?from=100&to=201&points=4000&columns=velocity_x,groups&spectrum=1');
});

test('an answer becomes each chart\'s columns, scaled, a bucket at its middle, null where nothing was measured', () => {
  const answer = {bucket: 60, t: [0, 60], columns: {velocity_x: {mean: [0.001, null], min: [0.0005, null], max: [0.002, null]}},
    baseline: {median: {velocity_x: 0.0012, velocity_y: null}}};
  const velocity = TrendCharts[0];
  const data = ChartData(answer, velocity);
  assert.deepEqual(data[0], [30, 90]);
  assert.deepEqual(data.slice(1, 4), [[1, null], [0.5, null], [2, null]]);
  assert.deepEqual(data[4], [null, null]);  // velocity_y not in the answer
  assert.deepEqual(BaselineOf(answer, velocity), [1.2, null, null]);
});

test('panning keeps half the span within the store, zooming keeps the time under the pointer in place', () => {
  assert.deepEqual(PanRange([1000, 2000], 0.5), [1500, 2500]);
  assert.deepEqual(PanRange([1000, 2000], 5, [0, 3000]), [2500, 3500]);
  assert.deepEqual(PanRange([1000, 2000], -5, [900, 3000]), [400, 1400]);
  assert.deepEqual(ZoomRange([0, 10000], 0.5, 2500), [1250, 6250]);
  assert.deepEqual(ZoomRange([0, 1000], 0.1, 500), [200, 800]);  // no narrower than 10 minutes
});
