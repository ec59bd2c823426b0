import {test} from 'node:test';
import assert from 'node:assert/strict';
import {PlacePeakLabels} from '../src/peak-labels.js';

const area = {width: 250, height: 140};
const overlap = (a, b) => a.left < b.left + b.width && b.left < a.left + a.width
  && a.top < b.top + b.height && b.top < a.top + a.height;
const inside = (p) => p.left >= 0 && p.top >= 0 && p.left + p.width <= area.width && p.top + p.height <= area.height;

function check(placed) {
  for (const p of placed) assert.ok(inside(p), `${p.key} inside the area: ${JSON.stringify(p)}`);
  placed.forEach((p, i) => placed.slice(i + 1).forEach((q) => assert.ok(!overlap(p, q), `${p.key} and ${q.key} overlap`)));
}

test('a lone label sits centred over its peak', () => {
  const [p] = PlacePeakLabels([{key: 'z', width: 60, height: 14, x: 120, y: 50}], area, 2);
  assert.deepEqual(p, {key: 'z', left: 90, top: 34, width: 60, height: 14});
});

test('labels by the plot\'s edges stay inside it, clear of the axes', () => {
  const placed = PlacePeakLabels([
    {key: 'x', width: 60, height: 14, x: 3, y: 5},        // by the value axis, at the top
    {key: 'y', width: 60, height: 14, x: 248, y: 70},     // by the right edge
  ], area, 2);
  assert.equal(placed.length, 2);
  check(placed);
  assert.equal(placed[0].left, 0);
  assert.equal(placed[0].top, 0);
  assert.equal(placed[1].left, area.width - 60);
});

test('peaks close together get their labels stacked, not overlapped', () => {
  // z at 50 Hz and y at 56 Hz on a phone: 3 px apart, at nearly the same height.
  const placed = PlacePeakLabels([
    {key: 'z', width: 62, height: 14, x: 25, y: 40},
    {key: 'y', width: 62, height: 14, x: 28, y: 46},
    {key: 'x', width: 66, height: 14, x: 61, y: 44},
  ], area, 2);
  assert.deepEqual(placed.map((p) => p.key), ['z', 'y', 'x']);
  check(placed);
});

test('a label for which there is no room is left out', () => {
  const low = {width: 200, height: 60};
  const placed = PlacePeakLabels([
    {key: 'x', width: 100, height: 25, x: 100, y: 30},
    {key: 'y', width: 100, height: 25, x: 100, y: 30},
    {key: 'z', width: 100, height: 25, x: 100, y: 30},
  ], low, 2);
  assert.deepEqual(placed.map((p) => p.key), ['x', 'y'], 'two fit one over the other, the third does not');
  placed.forEach((p, i) => placed.slice(i + 1).forEach((q) => assert.ok(!overlap(p, q))));
  assert.deepEqual(PlacePeakLabels([{key: 'x', width: 300, height: 14, x: 10, y: 10}], low), [], 'wider than the plot');
  assert.deepEqual(PlacePeakLabels([{key: 'x', width: 30, height: 14, x: NaN, y: 10}], low), [], 'no peak position');
});

test('many labels on a crowded plot never overlap', () => {
  let seed = 7;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  for (let round = 0; round < 200; round++) {
    const labels = Array.from({length: 3 + Math.floor(random() * 5)}, (_, i) => ({
      key: 'k' + i, width: 40 + random() * 40, height: 14, x: random() * area.width, y: random() * area.height,
    }));
    check(PlacePeakLabels(labels, area, 2));
  }
});
