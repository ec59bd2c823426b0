import {test} from 'node:test';
import assert from 'node:assert/strict';
import {Readings} from '../src/marks.js';
import {EventListFigure, FailedOverFile, FailedReads, FailedShares, GapAround, ReplayFigure, ReplayHeadline, StateFromRows,
  UnchangedAround} from '../src/event-figures.js';

// A row at time t (s) with the ten texts temp, accel x y z, gyro x y z, roll, pitch, yaw.
const row = (t, v) => ({t, tick: Math.round(t * 1000), v});
const moving = (t, k) => row(t, ['25.01', `0.0${k % 10}1`, '0.002', '9.807', '0.001', `-0.00${k % 10}`, '0.003', '1.00', '2.00', `${k}.00`]);
const held = (t, yaw) => row(t, ['25.01', '0.051', '0.002', '9.807', '0.001', '-0.005', '0.003', '1.00', '2.00', `${yaw}.00`]);
// n rows every `step` s from t0, each unlike the one before.
const movingRows = (t0, n, step = 0.005) => Array.from({length: n}, (_, k) => moving(t0 + k * step, k));
// Its ten texts with the readings named failed read as zeros (the attitude held for a failed acceleration).
const failedRow = (t, failed) => row(t, [failed.includes('temperature') ? '0.00' : '25.00',
  ...(failed.includes('acceleration') ? ['0.000', '0.000', '0.000'] : ['0.100', '0.000', '9.800']),
  ...(failed.includes('rate') ? ['0.000', '0.000', '0.000'] : ['0.010', '0.020', '0.030']), '1.00', '2.00', '3.00']);

test('only a shock has a figure in the list', () => {
  assert.equal(EventListFigure({kind: 'shock', peak: 0.6124}), '0.612 g');
  assert.equal(EventListFigure({kind: 'shock', peak: NaN}), '–');
  for (const kind of ['frozen', 'failing', 'stalled', 'ended']) assert.equal(EventListFigure({kind, peak: 0.396}), '–', kind);
});

test('a freeze: how long the readings stayed unchanged around the moment', () => {
  // Moving for 1 s, held for 2 s (the attitude still turning with the held rate), moving again.
  const rows = [];
  for (let k = 0; k < 10; k++) rows.push(moving(k * 0.1, k));
  for (let k = 0; k <= 20; k++) rows.push(held(1 + k * 0.1, k));
  for (let k = 1; k < 10; k++) rows.push(moving(3 + k * 0.1, k));
  assert.deepEqual(UnchangedAround(rows, 15), {seconds: 2, held: 0.5, whole: false});
  assert.equal(ReplayFigure({kind: 'frozen', time: 1.52, peak: 0.396}, rows), 'readings unchanged for 2.00 s');
  // Held to the end of the file: at least that long.
  assert.equal(ReplayFigure({kind: 'frozen', time: 2}, rows.slice(0, 31)), 'readings unchanged for at least 2.00 s');
  // A moment on a row unlike both neighbours: no figure rather than a wrong one.
  assert.equal(UnchangedAround(rows, 3), null);
  assert.equal(ReplayFigure({kind: 'frozen', time: 0.3}, rows), '');
  assert.equal(UnchangedAround(rows, 99), null);
});

test('failed reads counted by the monitor\'s rule, and their shares before a failing moment', () => {
  const rows = [
    failedRow(0, []),
    failedRow(0.001, ['rate']),
    row(0.002, ['25.00', '0.100', '0.000', '9.800', '-0.000', '0.000', '0.000', '1.00', '2.00', '3.00']),  // -0.000 is measured
    failedRow(0.003, ['acceleration']),  // the attitude held
    row(0.004, ['25.00', '0.000', '0.000', '0.000', '0.010', '0.020', '0.030', '1.10', '2.00', '3.00']),  // free fall: attitude moved
    failedRow(0.005, ['temperature']),
  ];
  assert.deepEqual(FailedReads(rows), {rows: 6, temperature: 1, acceleration: 1, rate: 1});
  assert.deepEqual(FailedReads(rows, 0.002, 0.004), {rows: 2, temperature: 0, acceleration: 1, rate: 0}, 'within (from, to]');
  // Near 0 °C a 0.00 is a reading; the last temperature read counts from the file's start, also before the span.
  const cold = [row(0, ['0.20', '0.1', '0', '9.8', '0.01', '0.02', '0.03', '1', '2', '3']),
    row(0.001, ['0.00', '0.1', '0', '9.8', '0.01', '0.02', '0.03', '1', '2', '3'])];
  assert.equal(FailedReads(cold, 0).temperature, 0);
  assert.equal(FailedReads([failedRow(0, ['temperature'])]).temperature, 1, 'a first 0.00 with none before');

  // 3 s of rows, the acceleration failing in the last 2 s but every fifth row, the rate once.
  const failing = Array.from({length: 300}, (_, k) => failedRow(k * 0.01,
    k >= 100 && k % 5 ? ['acceleration'] : k === 250 ? ['rate'] : []));
  assert.deepEqual(FailedShares(failing, 2.99).map((s) => [s.reading, s.share.toFixed(3)]),
    [['acceleration', '0.800'], ['rate', '0.005']]);
});

test('a failing sensor: how many reads failed in the file, and in its worst 2 s', () => {
  // 5 s of rows: the acceleration failing for 1 s, then every other row for 1 s; the rate 5 times.
  const rows = Array.from({length: 500}, (_, k) => failedRow(k * 0.01,
    (k >= 100 && k < 200) || (k >= 200 && k < 300 && k % 2 === 0) ? ['acceleration'] : k >= 400 && k < 405 ? ['rate'] : []));
  const [acceleration, rate] = FailedOverFile(rows);
  assert.deepEqual([acceleration.reading, acceleration.share, acceleration.worst.toFixed(2)], ['acceleration', 0.3, '0.75']);
  assert.deepEqual([rate.reading, rate.share], ['rate', 0.01]);
  assert.ok(Math.abs(rate.worst - 5 / 200) < 0.001, `the rate's 5 failed reads in 2 s of rows: ${rate.worst}`);
  assert.equal(ReplayFigure({kind: 'failing', time: 2.2}, rows),
    'acceleration reads failed: 30 % of the 4.99 s shown, 75 % over its worst 2 s; rate 1 %');
  // Readings failing alike are named once.
  const together = Array.from({length: 100}, (_, k) => failedRow(k * 0.01, k >= 50 ? Readings : []));
  assert.equal(ReplayFigure({kind: 'failing', time: 0.5}, together),
    'all reads failed: 50 % of the 0.99 s shown, 50 % over its worst 2 s');
  const two = Array.from({length: 100}, (_, k) => failedRow(k * 0.01, k >= 50 ? ['acceleration', 'rate'] : []));
  assert.match(ReplayFigure({kind: 'failing', time: 0.5}, two), /^acceleration and rate reads failed: 50 % /);
  assert.equal(ReplayFigure({kind: 'failing', time: 0.5}, movingRows(0, 100)), '', 'no failed read, no figure');
});

test('a stall: the time without readings around the moment', () => {
  // Readings until 1 s, nothing until 3.5 s, readings again.
  const rows = [...movingRows(0, 101, 0.01), ...movingRows(3.5, 50, 0.01)];
  assert.deepEqual(GapAround(rows, 2.05), {seconds: 2.5, whole: false});
  assert.equal(ReplayFigure({kind: 'stalled', time: 2.05}, rows), 'no reading for 2.50 s');
  // None again in the file: at least until the moment.
  assert.equal(ReplayFigure({kind: 'stalled', time: 2.05}, rows.slice(0, 101)), 'no reading for at least 1.05 s');
  assert.equal(GapAround(rows, -1), null, 'a moment before every row');
});

test('the input\'s end: how long before it the last reading came', () => {
  const rows = movingRows(0, 100, 0.01);
  assert.equal(ReplayFigure({kind: 'ended', time: 1.24}, rows), 'last reading 0.25 s before the end');
  assert.equal(ReplayFigure({kind: 'ended', time: -1}, rows), '');
  assert.equal(ReplayFigure({kind: 'shock', time: 0.5, peak: 1.2345}, rows), 'peak 1.234 g');
  assert.equal(ReplayFigure({kind: 'shock', time: 0.5, peak: NaN}, rows), '');
  assert.equal(ReplayFigure({kind: 'odd', time: 0.5}, rows), '');
});

test('a shock\'s moment judged from its rows as the view judges the live ones', () => {
  const state = (rows, t) => StateFromRows(rows, t).state;
  // Readings arriving and changing at 200 a second: ok.
  const ok = movingRows(0, 1200);
  assert.deepEqual(StateFromRows(ok, 5), {state: 'ok', why: 'readings arriving and changing'});
  // Slower than 100 a second over the 5 s before.
  assert.deepEqual(StateFromRows(movingRows(0, 60, 0.1), 5.55), {state: 'degraded', why: 'slow input, 10 groups a second'});
  // A failed read before the moment; one after it does not count.
  const once = ok.map((r, k) => (k === 200 ? failedRow(r.t, ['rate']) : r));
  assert.deepEqual(StateFromRows(once, 5), {state: 'degraded', why: '1 failed reads in the 5.00 s before'});
  assert.equal(state(once, 0.5), 'ok');
  // Most rate reads failing over the 2 s before.
  const failing = ok.map((r, k) => (k >= 700 && k % 4 ? failedRow(r.t, ['rate']) : r));
  assert.deepEqual(StateFromRows(failing, 5.99), {state: 'failing', why: '75 % of its rate reads failed over the 2 s before'});
  // Every reading held for 0.59 s before the moment: frozen; all three reads failing is no freeze.
  const frozen = [...movingRows(0, 800), ...Array.from({length: 60}, (_, k) => held(4 + k * 0.01, k))];
  assert.deepEqual(StateFromRows(frozen, 4.59), {state: 'frozen', why: 'its readings unchanged for 0.59 s'});
  const dead = [...movingRows(0, 800), ...Array.from({length: 400}, (_, k) => failedRow(4 + k * 0.005, Readings))];
  assert.equal(state(dead, 5.99), 'failing');
  // No reading for over a second before it.
  assert.deepEqual(StateFromRows(movingRows(0, 101, 0.01), 2.5), {state: 'stalled', why: 'no reading for 1.50 s'});
  assert.equal(state(ok, -1), '', 'nothing before the moment');
});

test('the banner names the replay and the state at its moment', () => {
  const rows = movingRows(0, 1200);
  assert.deepEqual(ReplayHeadline({kind: 'shock', time: 5}, rows, '12:03:04'), {title: 'Replay of the shock at 12:03:04',
    state: 'ok', why: 'readings arriving and changing'});
  // The other kinds begin when the view judges that state: their kind tells it, whatever the rows.
  for (const [kind, title] of [['frozen', 'the freeze'], ['failing', 'the failing reads'], ['stalled', 'the stall'],
    ['ended', 'the input\'s end']]) {
    const h = ReplayHeadline({kind, time: 5}, rows, '12:03:04');
    assert.equal(h.title, `Replay of ${title} at 12:03:04`, kind);
    assert.equal(h.state, kind, kind);
    assert.notEqual(h.why, '', kind);
  }
  assert.deepEqual(ReplayHeadline({kind: 'odd', time: 5}, rows, '1'), {title: 'Replay of the odd event at 1', state: '', why: ''});
});
