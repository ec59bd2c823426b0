import {test} from 'node:test';
import assert from 'node:assert/strict';
import {ShowCount, ShowNumber, ShowReading} from '../src/format.js';

test('readings keep the monitor\'s text and get their unit; non-numbers are named', () => {
  const long = '9'.repeat(320) + '.000';
  for (const [text, unit, want, kind] of [
    ['9.807', 'm/s²', '9.807 m/s²', 'number'],
    ['-0.000', 'rad/s', '-0.000 rad/s', 'number'],
    ['25.50', '°C', '25.50 °C', 'number'],
    ['-12.34', '°', '-12.34°', 'number'],
    [long, 'm/s²', long + ' m/s²', 'number'],
    ['nan', 'm/s²', 'NaN', 'nan'],
    ['-nan', '°', 'NaN', 'nan'],
    ['inf', 'rad/s', '+∞ rad/s', 'inf'],
    ['-inf', '°C', '−∞ °C', 'inf'],
  ]) {
    assert.deepEqual(ShowReading(text, unit), {text: want, kind}, text.slice(0, 12));
  }
});

test('computed values get the monitor\'s decimals', () => {
  assert.deepEqual(ShowNumber(-12.345, 2, '°'), {text: '-12.35°', kind: 'number'});
  assert.deepEqual(ShowNumber(NaN, 2, '°'), {text: 'NaN', kind: 'nan'});
  assert.deepEqual(ShowNumber(-Infinity, 2, '°'), {text: '−∞°', kind: 'inf'});
});

test('counts are grouped by thousands, and absent ones shown as a dash', () => {
  assert.equal(ShowCount(1234567), '1,234,567');
  assert.equal(ShowCount(0), '0');
  assert.equal(ShowCount(999.5), '1,000');
  assert.equal(ShowCount(1e21), '1,000,000,000,000,000,000,000');
  assert.equal(ShowCount(undefined), '–');
});
