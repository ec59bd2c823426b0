import {test} from 'node:test';
import assert from 'node:assert/strict';
import {PictureFileName} from '../src/names.js';
import {PanRange, ZoomRange} from '../src/navigate.js';

test('a picture is named after the board and the local time', () => {
  const at = new Date(2026, 11, 6, 9, 5, 7);
  const cases = [
    ['raspberrypi', 'raspberrypi-plots-20261206-090507.png'],
    ['board-7.lab_a', 'board-7.lab_a-plots-20261206-090507.png'],
    [undefined, 'mpu6050-plots-20261206-090507.png'],
    ['', 'mpu6050-plots-20261206-090507.png'],
    ['../etc', 'mpu6050-plots-20261206-090507.png'],
    ['..', 'mpu6050-plots-20261206-090507.png'],
  ];
  for (const [host, want] of cases) assert.equal(PictureFileName(host, at), want, String(host));
});

test('panning and zooming stay inside the kept data', () => {
  const data = [100, 160];
  const cases = [
    [PanRange([140, 150], -5, data), [135, 145]],
    [PanRange([140, 150], 30, data), [150, 160]],    // stops at the newest
    [PanRange([105, 115], -30, data), [100, 110]],   // and at the oldest
    [PanRange([90, 200], 0, data), [100, 210]],      // longer than the data: from its start
    [ZoomRange([140, 150], 0.5, 145, data), [142.5, 147.5]],
    [ZoomRange([140, 150], 0.5, 140, data), [140, 145]],
    [ZoomRange([140, 150], 2, 150, data), [130, 150]],
    [ZoomRange([140, 150], 100, 150, data), [100, 160]],  // no more than all of it
    [ZoomRange([140, 140.06], 0.1, 140, data), [140, 140.05]],  // no less than five buckets
  ];
  cases.forEach(([got, want], i) => got.forEach((v, k) => assert.ok(Math.abs(v - want[k]) < 1e-9, `case ${i}: ${got}`)));
});
