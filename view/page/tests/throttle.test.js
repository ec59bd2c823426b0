import {test} from 'node:test';
import assert from 'node:assert/strict';
import {CreateThrottle} from '../src/throttle.js';

// A clock of timers run by hand.
function fakeTimers() {
  const timers = [];
  return {timers, set: (fn, ms) => timers.push({fn, ms}) && timers.length};
}

test('at most once a period; a refused call asks for a paint once, when the period is over', () => {
  const {timers, set} = fakeTimers();
  let paints = 0;
  const due = CreateThrottle(100, () => paints++, set);
  assert.equal(due(5), true, 'the first call is due');
  assert.equal(due(30), false);
  assert.equal(due(60), false);
  assert.deepEqual(timers.map((t) => t.ms), [75], 'one timer, for the rest of the period');
  timers[0].fn();
  assert.equal(paints, 1);
  assert.equal(due(105), true, 'due again a period after the last');
  assert.equal(due(150), false);
  assert.deepEqual(timers.map((t) => t.ms), [75, 55], 'a new timer once the first has run');
});
