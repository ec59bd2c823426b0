import {test} from 'node:test';
import assert from 'node:assert/strict';
import {BoardAttitude} from '../src/board-attitude.js';

test('the board turns with the corrected attitude while all of it is known, else with the monitor\'s', () => {
  const own = [1, 2, 30];
  const none = {monitor: 0, corrected: 0};
  const cases = [
    ['corrected', [4, 5, 60], none, {source: 'corrected', roll: 4, pitch: 5, yaw: 60, valid: true}],
    ['none sent', null, none, {source: 'monitor', roll: 1, pitch: 2, yaw: 30, valid: true}],
    ['a member not known yet', [4, NaN, 60], none, {source: 'monitor', roll: 1, pitch: 2, yaw: 30, valid: true}],
    ['each yaw less its own offset', [4, 5, 60], {monitor: 10, corrected: 70},
      {source: 'corrected', roll: 4, pitch: 5, yaw: -10, valid: true}],
    ['the monitor\'s less its', null, {monitor: 10, corrected: 70}, {source: 'monitor', roll: 1, pitch: 2, yaw: 20, valid: true}],
  ];
  for (const [name, corrected, offsets, want] of cases) assert.deepEqual(BoardAttitude(own, corrected, offsets), want, name);
  // Neither a number: the board keeps its turn.
  assert.equal(BoardAttitude([NaN, 2, 30], [4, NaN, 60], none).valid, false);
  assert.equal(BoardAttitude([NaN, 2, 30], [4, 5, 60], none).valid, true, 'the corrected one needs no monitor\'s');
});
