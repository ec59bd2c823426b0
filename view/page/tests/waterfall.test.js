import {test} from 'node:test';
import assert from 'node:assert/strict';
import {AddSpectrumRow, CreateWaterfall, TakeWaterfall, WaterfallPixels, WaterfallRows} from '../src/waterfall.js';

const dark = [0, 0, 4, 255];  // the ramp's ends: 6 decades or more below the top, and the top
const bright = [252, 253, 191, 255];
const empty = [0, 0, 0, 0];

function pixels(w) {
  const data = new Uint8ClampedArray(4 * w.bins * WaterfallRows);
  WaterfallPixels(w, data);
  return (x, y) => Array.from(data.subarray(4 * (y * w.bins + x), 4 * (y * w.bins + x) + 4));
}

// The view's rows: each lit (level 0) in the column given, the rest 6 decades
// below; 4 columns of 2 bins over 7 bins, the last column a bin alone.
function message(lit, first = 1.7e9) {
  return {
    df: 1, bins: 7, step: 2,
    times: lit.map((_, r) => first + r / 2),
    rows: lit.map((c) => [-600, -600, -600, -600].map((v, k) => (k === c ? 0 : v))),
  };
}

// A spectrum of 7 bins lit in bin k: the three axes' levels summed.
function spectrum(k, t) {
  const axis = Array.from({length: 7}, (_, j) => (j === k ? 0 : -600));
  return {t, psd: [axis, axis, axis]};
}

test('the view\'s rows are drawn oldest at the bottom, each column stretched over its bins, the rest empty', () => {
  const w = CreateWaterfall();
  TakeWaterfall(w, message([1, 2, 3]));
  assert.equal(w.count, 3);
  const at = pixels(w);
  // The newest row (lit in column 3: bin 6) on top, the oldest (column 1:
  // bins 2 and 3) third.
  assert.deepEqual([0, 1, 2, 3, 4, 5, 6].map((x) => at(x, 0)), [dark, dark, dark, dark, dark, dark, bright]);
  assert.deepEqual([0, 1, 2, 3, 4, 5, 6].map((x) => at(x, 1)), [dark, dark, dark, dark, bright, bright, dark]);
  assert.deepEqual([0, 1, 2, 3, 4, 5, 6].map((x) => at(x, 2)), [dark, dark, bright, bright, dark, dark, dark]);
  for (const y of [3, 60, WaterfallRows - 1]) assert.deepEqual(at(0, y), empty, `row ${y}`);
});

test('live rows go on top of the view\'s; the spectrum that came with them is not drawn twice', () => {
  const w = CreateWaterfall();
  TakeWaterfall(w, message([1, 2]));
  AddSpectrumRow(w, spectrum(4, 1.7e9 + 0.5));  // the newest of the view's rows again
  assert.equal(w.count, 2);
  AddSpectrumRow(w, spectrum(6, 1.7e9 + 1));
  assert.equal(w.count, 3);
  const at = pixels(w);
  assert.deepEqual([at(4, 0), at(6, 0)], [dark, bright], 'the live row on top');
  assert.deepEqual([at(4, 1), at(2, 2)], [bright, bright], 'the view\'s below it');
  assert.deepEqual(at(0, 3), empty);
});

test('a new connection\'s rows replace those held; at most a minute of them is kept', () => {
  const w = CreateWaterfall();
  TakeWaterfall(w, message(Array.from({length: 50}, () => 0)));
  for (let r = 0; r < 30; r++) AddSpectrumRow(w, spectrum(0, 1.8e9 + r));
  TakeWaterfall(w, message([3, 3, 3, 3, 3]));
  assert.equal(w.count, 5, 'not added to those held');
  assert.deepEqual(pixels(w)(0, 5), empty);

  TakeWaterfall(w, message(Array.from({length: WaterfallRows + 10}, (_, r) => (r < 10 ? 0 : 3))));
  assert.equal(w.count, WaterfallRows);
  assert.deepEqual(pixels(w)(0, WaterfallRows - 1), dark, 'the oldest ten left out');
});

test('a spectrum of another bin count starts afresh', () => {
  const w = CreateWaterfall();
  TakeWaterfall(w, message([1, 2, 3]));
  AddSpectrumRow(w, {t: 1.9e9, psd: [[0, -600, -600], [0, -600, -600], [0, -600, -600]]});
  assert.equal(w.bins, 3);
  assert.equal(w.count, 1);
});
