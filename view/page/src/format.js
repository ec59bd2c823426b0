// How a reading's text is shown: the monitor's own text with its unit; the
// non-numbers it can print (nan, -nan, inf, -inf) in plain words and signs.

const unitGlued = new Set(['°']);

function withUnit(text, unit) {
  return unitGlued.has(unit) ? text + unit : text + ' ' + unit;
}

// Returns {text, kind} with kind 'number', 'nan' or 'inf'.
export function ShowReading(text, unit) {
  const t = String(text).trim().toLowerCase();
  if (t === 'nan' || t === '-nan' || t === '+nan') return {text: 'NaN', kind: 'nan'};
  if (t === 'inf' || t === '+inf' || t === 'infinity' || t === '+infinity') return {text: withUnit('+∞', unit), kind: 'inf'};
  if (t === '-inf' || t === '-infinity') return {text: withUnit('−∞', unit), kind: 'inf'};
  return {text: withUnit(String(text), unit), kind: 'number'};
}

// A computed value (e.g. the zeroed yaw), with the monitor's two decimals.
export function ShowNumber(value, decimals, unit) {
  if (Number.isNaN(value)) return {text: 'NaN', kind: 'nan'};
  if (!Number.isFinite(value)) return {text: withUnit(value > 0 ? '+∞' : '−∞', unit), kind: 'inf'};
  return {text: withUnit(value.toFixed(decimals), unit), kind: 'number'};
}

// Counts with thousands separators, readable at a glance. Grouped by hand:
// the browser's first locale formatting costs more than the rest of the first
// paint on a slow device.
export function ShowCount(n) {
  if (typeof n !== 'number' || !Number.isFinite(n)) return '–';
  const digits = BigInt(Math.abs(Math.round(n))).toString();
  return (n <= -0.5 ? '-' : '') + digits.replace(/\B(?=(\d{3})+$)/g, ',');
}
