import {test} from 'node:test';
import assert from 'node:assert/strict';
import {AddEvent, EventList, HumanBytes, LocalTime, RecordingList} from '../src/archive.js';

const shock = {name: '20261218T030512.345Z-shock.csv.gz', time: 1766027112.345, kind: 'shock', peak: 1.234, bytes: 45678};
const frozen = {name: '20261218T031000.000Z-frozen.csv.gz', time: 1766027400, kind: 'frozen', peak: 0.01, bytes: 900};

test('the events list: checked entries, newest first, the feature off or absent', () => {
  assert.deepEqual(EventList({events: [shock, frozen]}).map((e) => e.kind), ['frozen', 'shock']);
  assert.deepEqual(EventList({events: []}), []);
  const bad = [
    {...shock, name: '../../etc/passwd'},
    {...shock, name: '20261218T030512.345Z-shock.csv.gz?x=1'},
    {...shock, name: 'a/20261218T030512.345Z-shock.csv.gz'},
    {...shock, time: 'soon'},
    null, 3,
  ];
  assert.deepEqual(EventList({events: [...bad, shock]}).map((e) => e.name), [shock.name]);
  const noPeak = EventList({events: [{...shock, peak: null, bytes: undefined}]})[0];
  assert.ok(Number.isNaN(noPeak.peak) && Number.isNaN(noPeak.bytes));
  for (const reply of [null, {}, {events: 'none'}, []]) assert.equal(EventList(reply), null);
});

test('a stored event joins the list once, in time order', () => {
  let list = EventList({events: [shock]});
  list = AddEvent(list, frozen);
  assert.deepEqual(list.map((e) => e.kind), ['frozen', 'shock']);
  assert.equal(AddEvent(list, frozen), list, 'already listed');
  assert.equal(AddEvent(list, {name: 'x'}), list, 'not an event');
});

test('the recordings list, newest first', () => {
  const a = {name: '20261218T020000Z.csv.gz', start: 1766023200, bytes: 5};
  const b = {name: '20261218T030000Z.csv.gz', start: 1766026800, bytes: 7};
  assert.deepEqual(RecordingList({recordings: [a, b, {name: 'x.csv.gz', start: 1}]}).map((r) => r.name), [b.name, a.name]);
  assert.deepEqual(RecordingList({recordings: []}), []);
  assert.equal(RecordingList({events: []}), null);
});

test('sizes and local times as shown', () => {
  const sizes = [[0, '0 B'], [999, '999 B'], [1000, '1.00 kB'], [45678, '45.7 kB'], [999960, '1.00 MB'],
    [123456789, '123 MB'], [2.05e9, '2.05 GB'], [NaN, '–'], [-1, '–']];
  for (const [n, text] of sizes) assert.equal(HumanBytes(n), text, String(n));
  const t = new Date(2026, 11, 18, 4, 5, 6, 789).getTime() / 1000;
  assert.equal(LocalTime(t), '2026-12-18 04:05:06');
  assert.equal(LocalTime(t, 3), '2026-12-18 04:05:06.789');
  assert.equal(LocalTime(t, 1), '2026-12-18 04:05:06.7');
});
