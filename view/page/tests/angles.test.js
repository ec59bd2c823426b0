import {test} from 'node:test';
import assert from 'node:assert/strict';
import {ShiftYawEnvelopes, ShownYaw, UnwrapYawEnvelopes, Wrap180} from '../src/angles.js';

test('angles wrap into [-180, 180)', () => {
  for (const [a, want] of [[0, 0], [179.5, 179.5], [180, -180], [-180, -180], [190, -170], [-190, 170], [540, -180], [-721, -1]]) {
    assert.equal(Wrap180(a), want, `${a}`);
  }
});

test('the zeroed yaw wraps, and no offset leaves the yaw as printed', () => {
  assert.equal(ShownYaw(170, -20), -170);
  assert.equal(ShownYaw(-170, 20), 170);
  assert.equal(ShownYaw(37.25, 37.25), 0);
  assert.equal(ShownYaw(200, 0), 200);
});

test('yaw envelopes shift, and become the whole circle where they cross ±180', () => {
  const cases = [
    // [lo, hi, offset, want lo, want hi]
    [10, 20, 5, 5, 15],
    [170, 175, -10, -180, -175],
    [170, 179, -5, -180, 180],      // 175..184: across the seam
    [-179, 179, 90, -180, 180],     // already all round at the seam
    [-10, 10, 0, -10, 10],
  ];
  const lo = Float64Array.from(cases, (c) => c[0]);
  const hi = Float64Array.from(cases, (c) => c[1]);
  cases.forEach((c, i) => {
    const l = lo.subarray(i, i + 1);
    const h = hi.subarray(i, i + 1);
    ShiftYawEnvelopes(l, h, 1, c[2]);
    assert.deepEqual([l[0], h[0]], [c[3], c[4]], `${c[0]}..${c[1]} less ${c[2]}`);
  });
});

test('a yaw envelope without samples stays empty', () => {
  const lo = Float64Array.of(NaN, 1);
  const hi = Float64Array.of(NaN, 2);
  ShiftYawEnvelopes(lo, hi, 2, 30);
  assert.ok(Number.isNaN(lo[0]) && Number.isNaN(hi[0]));
  assert.deepEqual([lo[1], hi[1]], [-29, -28]);
});

test('unwrapped yaw runs on through ±180 in either direction', () => {
  const cases = [
    // [label, lo, hi, offset, want lo, want hi]
    ['turning up through +180, the wrap inside a bucket',
      [170, 176, -179, -170], [175, 179, 178, -165], 0, [170, 176, 178, 190], [175, 179, 181, 195]],
    ['turning down through -180 twice, the second wrap inside a bucket',
      [-170, -179.5, 170, 90, 0, -90, -179, 170], [-165, -175, 175, 95, 5, -85, 179, 175], 0,
      [-170, -179.5, -190, -270, -360, -450, -541, -550], [-165, -175, -185, -265, -355, -445, -539, -545]],
    ['a bucket without samples in between', [170, NaN, -175], [175, NaN, -170], 10, [160, NaN, 175], [165, NaN, 180]],
  ];
  for (const [label, lo, hi, offset, wantLo, wantHi] of cases) {
    const l = Float64Array.from(lo);
    const h = Float64Array.from(hi);
    UnwrapYawEnvelopes(l, h, lo.length, offset);
    assert.deepEqual([Array.from(l), Array.from(h)], [wantLo, wantHi], label);
  }
});
