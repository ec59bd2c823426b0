// Which attitude turns the board: the view's corrected one while it is known
// (all three angles numbers), else the monitor's own; each yaw less its own
// zero-yaw offset (the two yaws start from different headings).
import {ShownYaw} from './angles.js';

// What the board's card says it draws.
export const AttitudeSources = {
  corrected: 'corrected attitude',
  monitor: 'the monitor\'s attitude',
};

// own: the monitor's [roll, pitch, yaw] (NaN where it printed no number);
// corrected: the view's (CorrectedOf) or null; offsets: {monitor, corrected},
// the zero-yaw offsets in degrees. Returns {source, roll, pitch, yaw, valid}
// (valid: all three finite, else the board keeps the turn it has).
export function BoardAttitude(own, corrected, offsets) {
  const finite = (a) => Array.isArray(a) && a.length === 3 && a.every(Number.isFinite);
  const source = finite(corrected) ? 'corrected' : 'monitor';
  const [roll, pitch, yaw] = source === 'corrected' ? corrected : own;
  return {source, roll, pitch, yaw: ShownYaw(yaw, offsets[source]), valid: finite([roll, pitch, yaw])};
}
