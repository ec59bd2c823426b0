// What a stored event shows of itself: the figure that means something for
// its kind (a shock's peak in g, how long a frozen sensor's readings stayed
// unchanged, how long a stalled input brought nothing, the share of a failing
// sensor's reads that failed, how long before the input's end the last
// reading came), and the sensor's state at its moment: its kind tells it for
// all but a shock, whose rows are judged as the view judges live ones, as
// far as the file's seconds before the moment allow.
import {Channels} from './channels.js';
import {Readings} from './marks.js';
import {FirstAtOrAfter} from './search.js';

const index = (key) => Channels.findIndex((c) => c.key === key);
const temp = index('temp_c');
const accel = ['accel_x', 'accel_y', 'accel_z'].map(index);
const rate = ['gyro_x', 'gyro_y', 'gyro_z'].map(index);
const attitude = ['roll', 'pitch', 'yaw'].map(index);
// Temperature, acceleration and rate: what a frozen sensor holds (the
// attitude goes on moving with a held rate).
const sensorReadings = [temp, ...accel, ...rate];

// The view's thresholds for the sensor's state (its health judgement).
export const Judged = {
  frozenAfter: 0.5,   // s with every reading unchanged
  stalledAfter: 1,    // s without a group
  failingWindow: 2,   // s over which "most reads failing" is judged
  slowWindow: 5,      // s over which the group rate is judged
  slowRate: 100,      // groups a second below which the input is slow
  tempNearZero: 0.5,  // °C: a 0.00 after a reading this close to 0 is a reading
};

// The events' table: a shock's peak; the other kinds have no figure there.
export function EventListFigure(e) {
  return e.kind === 'shock' && Number.isFinite(e.peak) ? `${e.peak.toFixed(3)} g` : '–';
}

// The row at time t: the last one at or before it (the first row when t
// comes before them all).
export function RowAt(rows, t) {
  return Math.max(FirstAtOrAfter(rows.length, (i) => rows[i].t, t, true) - 1, 0);
}

// The readings of rows unchanged around row `at`: {seconds, held, whole}
// from the first to the last row of the run holding it (held: from its first
// row to row `at`; whole: the run reaches an end of the file, so it lasted at
// least that long), or null when row `at` differs from both its neighbours.
export function UnchangedAround(rows, at) {
  if (!(at >= 0 && at < rows.length)) return null;
  const same = (a, b) => sensorReadings.every((c) => a.v[c] === b.v[c]);
  let first = at;
  let last = at;
  while (first > 0 && same(rows[first - 1], rows[at])) first--;
  while (last < rows.length - 1 && same(rows[last + 1], rows[at])) last++;
  if (first === last) return null;
  return {seconds: rows[last].t - rows[first].t, held: rows[at].t - rows[first].t,
    whole: first === 0 || last === rows.length - 1};
}

// The reads that failed in each row, by the monitor's rule, as bits
// (1 << the reading's place in Readings): a rate line of three 0.000; three
// accelerations of 0.000 with the attitude line repeating the row before's;
// a temperature of 0.00 when the last one read before it (from the file's
// start) was at least 0.5 °C from 0, or there was none.
export function FailedMasks(rows) {
  const bit = (reading) => 1 << Readings.indexOf(reading);
  const masks = new Uint8Array(rows.length);
  let lastTemp = NaN;
  rows.forEach((row, i) => {
    const before = rows[i - 1];
    if (rate.every((c) => row.v[c] === '0.000')) masks[i] |= bit('rate');
    if (accel.every((c) => row.v[c] === '0.000') && before && attitude.every((c) => row.v[c] === before.v[c])) {
      masks[i] |= bit('acceleration');
    }
    if (row.v[temp] === '0.00' && !(Math.abs(lastTemp) < Judged.tempNearZero)) {
      masks[i] |= bit('temperature');
    } else {
      const t = parseFloat(row.v[temp]);
      if (Number.isFinite(t)) lastTemp = t;
    }
  });
  return masks;
}

// The failed reads in the rows whose time lies in (from, to]: {rows,
// temperature, acceleration, rate}, the rows in the span and each reading's
// failed reads among them.
export function FailedReads(rows, from = -Infinity, to = Infinity) {
  const masks = FailedMasks(rows);
  const counts = {rows: 0, temperature: 0, acceleration: 0, rate: 0};
  rows.forEach((row, i) => {
    if (!(row.t > from && row.t <= to)) return;
    counts.rows++;
    Readings.forEach((reading, r) => { counts[reading] += (masks[i] >> r) & 1; });
  });
  return counts;
}

// The failed reads over the failing window before the moment t, as shares
// of its rows: [{reading, share}] of the readings with any, the largest
// first.
export function FailedShares(rows, t) {
  const n = FailedReads(rows, t - Judged.failingWindow, t);
  return Readings.map((reading) => ({reading, share: n.rows ? n[reading] / n.rows : 0}))
    .filter((s) => s.share > 0).sort((a, b) => b.share - a.share);
}

// Each reading's failed reads over the whole file and over its worst
// failing window (the failing window's span, or the file's when shorter):
// [{reading, share, worst}] of the readings with any, the most failed first.
export function FailedOverFile(rows) {
  const masks = FailedMasks(rows);
  return Readings.map((reading, r) => {
    let failed = 0;
    let worst = 0;
    let inWindow = 0;
    let first = 0;
    for (let i = 0; i < rows.length; i++) {
      const f = (masks[i] >> r) & 1;
      failed += f;
      inWindow += f;
      while (rows[i].t - rows[first].t > Judged.failingWindow) inWindow -= (masks[first++] >> r) & 1;
      worst = Math.max(worst, inWindow / (i - first + 1));
    }
    return {reading, share: rows.length ? failed / rows.length : 0, worst};
  }).filter((s) => s.share > 0).sort((a, b) => b.share - a.share);
}

// The time without readings around the moment t: from the last row at or
// before it to the next one, {seconds, whole} (whole: no row came after it
// in the file, so the gap lasted at least until t); null when no row comes
// at or before t.
export function GapAround(rows, t) {
  const at = RowAt(rows, t);
  if (rows.length === 0 || rows[at].t > t) return null;
  const next = rows[at + 1];
  return next ? {seconds: next.t - rows[at].t, whole: false} : {seconds: t - rows[at].t, whole: true};
}

const fixed = (s) => `${s.toFixed(2)} s`;
// "rate", "acceleration and rate", "all" (the three: a failed read ends the line's transfer).
const names = (list) => (list.length === Readings.length ? 'all'
  : list.length < 2 ? list.join('') : `${list.slice(0, -1).join(', ')} and ${list[list.length - 1]}`);
const percent = (share) => `${Math.round(share * 100)} %`;

// The replay bar's figure for event e (its moment e.time) over its rows, or
// '' when the file does not show it.
export function ReplayFigure(e, rows) {
  if (rows.length === 0) return '';
  switch (e.kind) {
    case 'shock':
      return Number.isFinite(e.peak) ? `peak ${e.peak.toFixed(3)} g` : '';
    case 'frozen': {
      const run = UnchangedAround(rows, RowAt(rows, e.time));
      if (!run) return '';
      return `readings unchanged for ${run.whole ? 'at least ' : ''}${fixed(run.seconds)}`;
    }
    case 'stalled': {
      const gap = GapAround(rows, e.time);
      if (!gap) return '';
      return `no reading for ${gap.whole ? 'at least ' : ''}${fixed(gap.seconds)}`;
    }
    case 'failing': {
      // The moment is when the share over the last seconds passed half:
      // the file tells how many failed around it, and how many at worst.
      const shares = FailedOverFile(rows);
      if (shares.length === 0) return '';
      const same = (a, b) => a.share === b.share && a.worst === b.worst;
      const most = shares.filter((s) => same(s, shares[0]));
      const others = shares.filter((s) => !same(s, shares[0])).map((s) => `; ${s.reading} ${percent(s.share)}`);
      return `${names(most.map((s) => s.reading))} reads failed: ${percent(most[0].share)} of the `
        + `${fixed(rows[rows.length - 1].t - rows[0].t)} shown, ${percent(most[0].worst)} over its worst `
        + `${Judged.failingWindow} s${others.join('')}`;
    }
    case 'ended': {
      const last = rows[RowAt(rows, e.time)];
      if (last.t > e.time) return '';
      return `last reading ${fixed(e.time - last.t)} before the end`;
    }
    default:
      return '';
  }
}

// The sensor's state at a shock's moment t from its rows, as the view
// judges it (what the file holds before t stands for the view's windows):
// {state, why}.
export function StateFromRows(rows, t) {
  const at = RowAt(rows, t);
  if (rows.length === 0 || rows[at].t > t) return {state: '', why: ''};
  if (t - rows[at].t >= Judged.stalledAfter) {
    return {state: 'stalled', why: `no reading for ${fixed(t - rows[at].t)}`};
  }
  const run = UnchangedAround(rows, at);
  const allFailed = rows[at].v[temp] === '0.00' && [...accel, ...rate].every((c) => rows[at].v[c] === '0.000');
  if (run && run.held >= Judged.frozenAfter && !allFailed) {
    return {state: 'frozen', why: `its readings unchanged for ${fixed(run.held)}`};
  }
  const failing = FailedShares(rows, t).filter((s) => s.share > 0.5);
  if (failing.length) {
    return {state: 'failing', why: `${percent(failing[0].share)} of its ${failing[0].reading} reads failed over the `
      + `${Judged.failingWindow} s before`};
  }
  const span = t - rows[0].t;
  const all = FailedReads(rows, -Infinity, t);
  const failed = all.temperature + all.acceleration + all.rate;
  if (failed > 0) return {state: 'degraded', why: `${failed} failed reads in the ${fixed(span)} before`};
  const window = Math.min(span, Judged.slowWindow);
  const recent = FailedReads(rows, t - window, t).rows;
  if (window >= 1 && recent < Judged.slowRate * window) {
    return {state: 'degraded', why: `slow input, ${Math.round(recent / window)} groups a second`};
  }
  return {state: 'ok', why: 'readings arriving and changing'};
}

// The event as the sensor's banner names it, and the state the server
// judged when it began one of that kind.
const kinds = {
  shock: {name: 'the shock', state: ''},
  frozen: {name: 'the freeze', state: 'frozen', why: `its readings unchanged for ${Judged.frozenAfter} s or more`},
  failing: {name: 'the failing reads', state: 'failing',
    why: `most reads of a reading failed over ${Judged.failingWindow} s`},
  stalled: {name: 'the stall', state: 'stalled', why: `no reading for ${Judged.stalledAfter} s or more`},
  ended: {name: 'the input\'s end', state: 'ended', why: 'the monitor\'s output had ended'},
};

// {title, state, why} for event e over its rows: "Replay of the freeze at
// HH:MM:SS" (clock: the event's local time of day), the state at its moment
// and why ('' when not known).
export function ReplayHeadline(e, rows, clock) {
  const known = kinds[e.kind];
  const title = `Replay of ${known ? known.name : `the ${e.kind || 'stored'} event`} at ${clock}`;
  const {state, why} = !known ? {state: '', why: ''} : known.state ? known : StateFromRows(rows, e.time);
  return {title, state, why};
}
