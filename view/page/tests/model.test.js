import {test} from 'node:test';
import assert from 'node:assert/strict';
import {CreateModel, InputEnded, ShownCorrected, ShownLatest, TakeBuckets, TakeFigures} from '../src/model.js';
import {CreateReplay, SeekReplay} from '../src/recorded.js';
import {CreateHistory, NewestTime} from '../src/history.js';
import {MarksBetween} from '../src/marks.js';
import {ChannelCount} from '../src/channels.js';

const row = (t) => [t, ...Array(2 * ChannelCount).fill(1)];
const take = (view, history, m) => {
  TakeFigures(view, m);
  TakeBuckets(history, m);
};

test('with --record the figures carry the recording\'s state, and anything else is none', () => {
  const view = CreateModel({});
  TakeFigures(view, {t: 100.05, groups: 50, record: {paused: true, dropped: 12}});
  assert.deepEqual(view.stats.record, {paused: true, dropped: 12});
  for (const record of [null, 'paused', 3]) {
    TakeFigures(view, {t: 100.08, groups: 80, record});
    assert.equal(view.stats.record, null, String(record));
  }
});

test('a message lands in the model: buckets, latest, health and its marks, the figures', () => {
  const view = CreateModel({});
  const history = CreateHistory(16);
  take(view, history, {reset: true, host: 'pi', bucket: 7, b: [row(100), row(100.01)], t: 100.02, groups: 20,
    malformed: 1, dropped: 0, rate: 1000, latest: {tick: 20, v: ['25.00']}, health: {state: 'ok', marks: [[100.01, 0, 1, 0]]}});
  assert.deepEqual([view.messages, view.host, history.count, NewestTime(history), history.lastIndex], [1, 'pi', 2, 100.01, 8]);
  assert.deepEqual(view.latest, {tick: 20, v: ['25.00']});
  assert.deepEqual(MarksBetween(view.marks, [1], 100, 101), [100.01]);
  assert.deepEqual(view.stats, {t: 100.02, groups: 20, malformed: 1, dropped: 0, rate: 1000, ended: false, record: null});
  assert.equal(InputEnded(view), false);

  take(view, history, {host: 'other', latest: 'junk', t: 101, groups: 20, ended: 'yes'});
  assert.equal(view.host, 'pi', 'the host comes with a new connection only');
  assert.deepEqual(view.latest, {tick: 20, v: ['25.00']}, 'a latest that is no object is left out');
  assert.equal(InputEnded(view), false, 'ended only when true');
  assert.equal(view.health.state, 'ok', 'health stays until the next');

  take(view, history, {latest: null, t: 102, groups: 20, ended: true});
  assert.deepEqual([view.latest, InputEnded(view), view.messages], [null, true, 3]);
});

test('the values shown: the live latest, or the replayed row under the cursor while it lasts', () => {
  const view = CreateModel({});
  TakeFigures(view, {latest: {tick: 9000, v: Array(ChannelCount).fill('1.00')}});
  const rows = [1, 2].map((k) => ({t: 100 + k, tick: k, v: Array(ChannelCount).fill(String(k))}));
  view.replay = CreateReplay({name: 'e'}, rows);
  SeekReplay(view.replay, 102);
  assert.deepEqual(ShownLatest(view), {tick: 2, v: rows[1].v});
  TakeFigures(view, {latest: {tick: 9001, v: Array(ChannelCount).fill('3.00')}});
  assert.equal(ShownLatest(view).tick, 2, 'live messages meanwhile change nothing shown');
  view.replay = null;
  assert.equal(ShownLatest(view).tick, 9001);
});

test('the corrected attitude: taken with each reading, the replayed row\'s while an event is shown', () => {
  const view = CreateModel({});
  const latest = {tick: 5, v: Array(ChannelCount).fill('1.00')};
  TakeFigures(view, {latest});
  assert.deepEqual([view.corrected, view.still, view.correctedSent], [null, null, false], 'a view that sends none');
  // The messages of a view that corrects it, before it is known and after.
  const cases = [
    [{latest, corrected: null, still: false}, null, false],
    [{latest, corrected: [null, 2.5, null], still: false}, [NaN, 2.5, NaN], false],
    [{latest, corrected: [1.25, -2.5, 170.125], still: true}, [1.25, -2.5, 170.125], true],
    [{latest, corrected: [1, 2], still: 'yes'}, null, null],
    [{corrected: [3, 4, 5]}, [3, 4, 5], null],
    [{latest}, null, null],
  ];
  for (const [m, corrected, still] of cases) {
    TakeFigures(view, m);
    assert.deepEqual([view.corrected, view.still], [corrected, still], JSON.stringify(m));
  }
  assert.equal(view.correctedSent, true);
  TakeFigures(view, {latest, corrected: [1.25, -2.5, 170.125]});
  assert.deepEqual(ShownCorrected(view), [1.25, -2.5, 170.125]);

  // Replayed: the row's own, from its texts; none from a file without the columns.
  view.replay = CreateReplay({name: 'e'}, [{t: 1, tick: 1, v: latest.v, c: ['0.50', 'nan', '-3.25']}]);
  assert.deepEqual(ShownCorrected(view), [0.5, NaN, -3.25]);
  view.replay = CreateReplay({name: 'e'}, [{t: 1, tick: 1, v: latest.v}]);
  assert.equal(ShownCorrected(view), null);
});
