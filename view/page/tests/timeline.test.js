import {test} from 'node:test';
import assert from 'node:assert/strict';
import {CreateTimeline, ResetZoom, SetWindow, TimelineState, TogglePause, ZoomTo} from '../src/timeline.js';

const shown = (s) => TimelineState(s, false);

test('a zoom from live pauses the plots, and its reset makes them live again', () => {
  const s = CreateTimeline();
  assert.equal(shown(s), 'live');
  assert.equal(ZoomTo(s, 10, 12), true, 'the plots take the whole minute to pan through');
  assert.deepEqual([shown(s), s.paused, s.zoom], ['zoomed', true, {t0: 10, t1: 12}]);
  assert.equal(ZoomTo(s, 10.5, 11), false, 'zooming further copies nothing again');
  assert.equal(ResetZoom(s), false);
  assert.deepEqual([shown(s), s.paused], ['live', false]);
  assert.equal(ResetZoom(s), null, 'nothing to reset');
  assert.equal(ZoomTo(s, 12, 12), null, 'an empty range is no zoom');
  assert.equal(shown(s), 'live');
});

test('a zoom while paused stays paused after its reset; resuming or a new window drops the zoom', () => {
  const s = CreateTimeline();
  assert.equal(TogglePause(s), true);
  ZoomTo(s, 10, 12);
  ResetZoom(s);
  assert.equal(shown(s), 'paused');
  ZoomTo(s, 10, 12);
  TogglePause(s);
  assert.deepEqual([shown(s), s.zoom], ['live', null]);
  ZoomTo(s, 10, 12);
  assert.equal(SetWindow(s, '30'), true);
  assert.deepEqual([shown(s), s.windowSeconds], ['live', 30], 'paused only by the zoom: live again');
  TogglePause(s);
  ZoomTo(s, 10, 12);
  SetWindow(s, 'x');
  assert.deepEqual([shown(s), s.windowSeconds], ['paused', 10], 'paused by the user: stays paused; the default window');
});

test('the plot state: a zoom or a pause before the end of the input', () => {
  const s = CreateTimeline();
  assert.equal(TimelineState(s, true), 'ended');
  TogglePause(s);
  assert.equal(TimelineState(s, true), 'paused');
  ZoomTo(s, 1, 2);
  assert.equal(TimelineState(s, true), 'zoomed');
});

test('the plot state while a stored event is shown: zoomed into it, or the event', () => {
  const s = CreateTimeline();
  assert.equal(TimelineState(s, false, true), 'event');
  TogglePause(s);
  assert.equal(TimelineState(s, true, true), 'event');
  ZoomTo(s, 1, 2);
  assert.equal(TimelineState(s, false, true), 'zoomed');
});
