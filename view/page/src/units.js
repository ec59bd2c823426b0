// Display units: the monitor prints m/s² and rad/s; the page can show g and °/s
// instead. Only what is shown changes: the CSV and the metrics keep the
// monitor's units.
import {Channels} from './channels.js';

export const StandardGravity = 9.80665;  // m/s² in one g

// 'monitor': as printed; 'common': g and °/s.
export const UnitChoices = [
  {id: 'monitor', label: 'm/s², rad/s'},
  {id: 'common', label: 'g, °/s'},
];

const common = {
  'm/s²': {unit: 'g', factor: 1 / StandardGravity, decimals: 4},
  'rad/s': {unit: '°/s', factor: 180 / Math.PI, decimals: 2},
};

// {unit, factor, decimals} for channel c: value shown = value printed × factor;
// decimals NaN where the monitor's own text is shown as it is.
export function ShownUnit(units, c) {
  const unit = Channels[c].unit;
  const other = units === 'common' ? common[unit] : undefined;
  return other || {unit, factor: 1, decimals: NaN};
}
