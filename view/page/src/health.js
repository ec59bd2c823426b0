// The health panel: the sensor's health as the view judges it (the message's
// "health": the state and its reason, what to do, the failed reads per
// reading over the last minute and in total), the input's figures (rate,
// groups, malformed lines, dropped groups, running or ended), the connection
// to the view and its restarts. Its texts follow at most 10 times a second.
import {ShowCount} from './format.js';
import {Element, Put, PutData} from './dom.js';
import {Readings} from './marks.js';
import {CreateThrottle, TextEveryMs} from './throttle.js';
import {PageLocale} from './locale.js';
import {ReplayHeadline} from './event-figures.js';
import {LocalTime} from './archive.js';

export const StateTexts = {
  ok: 'sensor ok',
  degraded: 'sensor degraded',
  failing: 'sensor failing',
  frozen: 'sensor frozen',
  stalled: 'input stalled',
  ended: 'input ended',
};

// What to do, where the state calls for it (the README's advice).
export const Advice = {
  frozen: 'A powered MPU-6050 always shows noise in its last digits. Check its wiring (a loose wire), '
    + 'then restart the monitor: it wakes the sensor again.',
  failing: 'Check the wiring and the bus (i2cdetect -y 1 must show 68).',
  stalled: 'The monitor prints nothing: it or its bus hangs.',
};

// Builds the sensor's panel into #sensor.
function buildSensor(doc) {
  const box = doc.getElementById('sensor');
  const head = Element(doc, 'div', 'sensor-head');
  const state = Element(doc, 'span', 'sensor-state', 'sensor: waiting');
  state.id = 's-state';
  state.dataset.state = 'waiting';
  const reason = Element(doc, 'span', 'sensor-reason', '');
  reason.id = 's-reason';
  // While a stored event is shown, the state above is still the live one: it
  // says "now", and a line before it names the replay and its moment's state.
  const now = Element(doc, 'span', 'sensor-now', 'now:');
  now.hidden = true;
  head.append(now, state, reason);
  // "Replay of the shock at 12:03:04. At that moment: sensor ok (why). Below: the live state."
  const replay = {box: Element(doc, 'p', 'sensor-replay'), title: Element(doc, 'strong'),
    then: Element(doc, 'span', '', ' At that moment: '), state: Element(doc, 'strong'), why: Element(doc, 'span')};
  replay.box.id = 's-replay';
  replay.box.hidden = true;
  replay.then.append(replay.state, replay.why);
  replay.box.append(replay.title, replay.then, Element(doc, 'span', '', ' Below: the live state.'));
  const advice = Element(doc, 'p', 'sensor-advice');
  advice.id = 's-advice';
  advice.hidden = true;
  const table = Element(doc, 'table', 'sensor-counts');
  table.id = 's-counts';
  const caption = Element(doc, 'caption', '', 'Failed reads (marked in red on the plots)');
  const headRow = Element(doc, 'tr');
  for (const text of ['', 'last minute', 'total']) headRow.append(Element(doc, 'th', '', text));
  table.append(caption, headRow);
  const cells = Readings.map((name) => {
    const row = Element(doc, 'tr');
    const minute = Element(doc, 'td', '', '–');
    const total = Element(doc, 'td', '', '–');
    minute.id = 's-minute-' + name;
    total.id = 's-total-' + name;
    row.append(Element(doc, 'th', '', name), minute, total);
    table.append(row);
    return {minute, total};
  });
  box.append(replay.box, head, advice, table);
  // A wide screen's plots share the window's height with what stands above
  // them: the panel tells the stylesheet its height, which changes with the
  // advice it shows.
  if (typeof ResizeObserver === 'function') {
    new ResizeObserver(() => {
      doc.documentElement.style.setProperty('--sensor-height', `${box.getBoundingClientRect().height}px`);
    }).observe(box);
  }
  return {box, state, reason, advice, cells, now, replay};
}

// Names the stored event shown (r: recorded.js, null when live) and the
// sensor's state at its moment, over the live state.
function showReplay(p, r) {
  p.now.hidden = p.replay.box.hidden = !r;
  PutData(p.box, 'replay', r ? r.event.kind : '');
  const {title, state, why} = r ? ReplayHeadline(r.event, r.rows, LocalTime(r.event.time).slice(11))
    : {title: '', state: '', why: ''};
  PutData(p.replay.box, 'state', state);
  Put(p.replay.title, title + '.');
  p.replay.then.hidden = state === '';
  Put(p.replay.state, StateTexts[state] || state);
  Put(p.replay.why, why ? ` (${why}).` : '.');
}

// Shows health ({state, reason, total, minute}) or nothing yet.
function showSensor(p, health) {
  if (!health || typeof health.state !== 'string') return;
  const s = health.state;
  Put(p.state, StateTexts[s] || s);
  PutData(p.state, 'state', s);
  PutData(p.box, 'state', s);
  Put(p.reason, typeof health.reason === 'string' ? health.reason : '');
  const advice = Advice[s] || '';
  Put(p.advice, advice);
  p.advice.hidden = advice === '';
  p.cells.forEach((c, r) => {
    const minute = Array.isArray(health.minute) ? health.minute[r] : undefined;
    const total = Array.isArray(health.total) ? health.total[r] : undefined;
    Put(c.minute, typeof minute === 'number' ? ShowCount(minute) : '–');
    Put(c.total, typeof total === 'number' ? ShowCount(total) : '–');
    c.minute.classList.toggle('warn', minute > 0);
    c.total.dataset.value = typeof total === 'number' ? String(total) : '';
  });
}

function showFigure(e, value, text) {
  Put(e, text);
  PutData(e, 'value', typeof value === 'number' ? String(value) : '');
}

// The continuous recording, when the view records: writing, paused (its
// disk is full or failing) or having dropped rows.
function showRecording(r, record) {
  r.recordLabel.hidden = record === null;
  r.record.hidden = record === null;
  if (record === null) return;
  const dropped = typeof record.dropped === 'number' ? record.dropped : 0;
  const state = record.paused === true ? 'paused' : dropped > 0 ? 'dropping' : 'writing';
  Put(r.record, {
    paused: 'paused: the disk is full or failing',
    dropping: 'writing, ' + ShowCount(dropped) + ' rows dropped',
    writing: 'writing',
  }[state]);
  PutData(r.record, 'state', state);
  PutData(r.record, 'dropped', String(dropped));
  r.record.classList.toggle('warn', state !== 'writing');
}

// The input's figures; once the input has ended its rate is 0, whatever the
// last second held.
function showInput(r, stats, hasGroups) {
  const rate = stats.ended ? 0 : stats.rate;
  showFigure(r.rate, rate, typeof rate === 'number' && Number.isFinite(rate) ? rate.toFixed(1) + ' groups/s' : '–');
  showFigure(r.groups, stats.groups, ShowCount(stats.groups));
  showFigure(r.malformed, stats.malformed, ShowCount(stats.malformed));
  showFigure(r.dropped, stats.dropped, ShowCount(stats.dropped));
  r.malformed.classList.toggle('warn', stats.malformed > 0);
  r.dropped.classList.toggle('warn', stats.dropped > 0);
  showRecording(r, stats.record);
  const state = stats.ended ? 'ended' : hasGroups ? 'running' : 'waiting';
  Put(r.stream, {ended: 'input ended', running: 'input running', waiting: 'waiting for input'}[state]);
  PutData(r.stream, 'state', state);
  r.banner.hidden = !stats.ended;
}

// The panel (see app.js): view is the page's model (its stats, latest and
// health); history's restarts tell that the view restarted under the page.
export function CreateHealthPanel({doc, view, history, requestPaint}) {
  const byId = (id) => doc.getElementById(id);
  const sensor = buildSensor(doc);
  const input = {
    stream: byId('h-stream'), banner: byId('ended-banner'), rate: byId('h-rate'), groups: byId('h-groups'),
    malformed: byId('h-malformed'), dropped: byId('h-dropped'), record: byId('h-record'),
    recordLabel: byId('h-record-label'),
  };
  const conn = byId('h-conn');
  const runBanner = byId('run-banner');
  const due = CreateThrottle(TextEveryMs, requestPaint);
  let dirty = false;
  let restartsShown = 0;
  return {
    take() {
      dirty = true;
      if (history.restarts !== restartsShown) {
        restartsShown = history.restarts;
        const at = new Date().toLocaleTimeString(PageLocale);
        runBanner.textContent = `The view restarted at ${at}. The previous run stays in the plots, left of the gap.`;
        runBanner.hidden = false;
      }
    },
    paint(now) {
      if (!dirty || !due(now)) return false;
      dirty = false;
      if (view.stats) showInput(input, view.stats, view.latest != null || view.stats.groups > 0);
      showSensor(sensor, view.health);
      return true;
    },
    replay(r) {
      showReplay(sensor, r);
    },
    // The connection's state: 'connecting', 'live' or 'reconnecting'.
    connection(state) {
      Put(conn, state);
      PutData(conn, 'state', state);
    },
  };
}
