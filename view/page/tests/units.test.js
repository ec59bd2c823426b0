import {test} from 'node:test';
import assert from 'node:assert/strict';
import {ShownUnit, StandardGravity} from '../src/units.js';
import {Channels} from '../src/channels.js';

test('g and °/s scale acceleration and rotation rate only', () => {
  const cases = [
    // [units, channel key, printed value, shown value, unit]
    ['common', 'accel_z', StandardGravity, 1, 'g'],
    ['common', 'accel_x', -4.903325, -0.5, 'g'],
    ['common', 'gyro_y', Math.PI, 180, '°/s'],
    ['common', 'gyro_z', -0.5, -28.64789, '°/s'],
    ['common', 'temp_c', 27.5, 27.5, '°C'],
    ['common', 'yaw', -170, -170, '°'],
    ['monitor', 'accel_z', 9.807, 9.807, 'm/s²'],
    ['monitor', 'gyro_x', 0.25, 0.25, 'rad/s'],
  ];
  for (const [units, key, printed, shown, unit] of cases) {
    const c = Channels.findIndex((ch) => ch.key === key);
    const u = ShownUnit(units, c);
    assert.equal(u.unit, unit, `${units} ${key}`);
    assert.ok(Math.abs(printed * u.factor - shown) < 1e-5, `${units} ${key}: ${printed * u.factor}`);
    assert.equal(Number.isNaN(u.decimals), u.factor === 1, `${units} ${key}: converted values get decimals`);
  }
});
