// The text parts of the page: the latest reading, the input's health and the
// connection state. Each element is written only when its text changes.
import {Channels, Yaw} from './channels.js';
import {ShowCount, ShowNumber, ShowReading} from './format.js';
import {ShownYaw} from './angles.js';
import {ShownUnit} from './units.js';

export function FindReadout(doc) {
  const byId = (id) => doc.getElementById(id);
  return {
    values: Channels.map((c) => byId('v-' + c.key)),
    tick: byId('v-tick'),
    conn: byId('h-conn'),
    stream: byId('h-stream'),
    banner: byId('ended-banner'),
    rate: byId('h-rate'),
    groups: byId('h-groups'),
    malformed: byId('h-malformed'),
    dropped: byId('h-dropped'),
    yawNote: byId('yaw-note'),
  };
}

function put(e, text) {
  if (e.textContent !== text) e.textContent = text;
}

function putData(e, name, value) {
  if (e.dataset[name] !== value) e.dataset[name] = value;
}

// data-text holds the monitor's exact text, data-kind 'number', 'nan' or 'inf';
// the yaw is shown less the zero-yaw offset, and acceleration and rate in the
// chosen units (see units.js); data-text stays as printed.
export function ShowLatest(r, latest, yawOffset, units = 'monitor') {
  const texts = latest && Array.isArray(latest.v) ? latest.v : null;
  Channels.forEach((c, i) => {
    const e = r.values[i];
    if (!texts || typeof texts[i] !== 'string') {
      put(e, '–');
      putData(e, 'text', '');
      putData(e, 'kind', 'none');
      return;
    }
    const raw = texts[i];
    const yawValue = i === Yaw && yawOffset !== 0 ? parseFloat(raw) : NaN;
    const unit = ShownUnit(units, i);
    const value = parseFloat(raw);
    let shown;
    if (Number.isFinite(yawValue)) shown = ShowNumber(ShownYaw(yawValue, yawOffset), 2, c.unit);
    else if (unit.factor !== 1 && Number.isFinite(value)) shown = ShowNumber(value * unit.factor, unit.decimals, unit.unit);
    else shown = ShowReading(raw, unit.unit);
    put(e, shown.text);
    putData(e, 'text', raw);
    putData(e, 'kind', shown.kind);
    if (e.title !== raw) e.title = raw;
  });
  const tick = latest && typeof latest.tick === 'number' ? String(latest.tick) : '';
  put(r.tick, tick ? ShowCount(latest.tick) : '–');
  putData(r.tick, 'text', tick);
}

export function ShowYawOffset(r, yawOffset) {
  put(r.yawNote, yawOffset === 0 ? 'yaw as measured' : `yaw shown relative to ${yawOffset.toFixed(2)}°`);
  putData(r.yawNote, 'offset', String(yawOffset));
}

function showStat(e, value, text) {
  put(e, text);
  putData(e, 'value', typeof value === 'number' ? String(value) : '');
}

// Once the input has ended its rate is 0, whatever the last second held.
export function ShowStats(r, stats, hasGroups) {
  const rate = stats.ended ? 0 : stats.rate;
  showStat(r.rate, rate, typeof rate === 'number' && Number.isFinite(rate) ? rate.toFixed(1) + ' groups/s' : '–');
  showStat(r.groups, stats.groups, ShowCount(stats.groups));
  showStat(r.malformed, stats.malformed, ShowCount(stats.malformed));
  showStat(r.dropped, stats.dropped, ShowCount(stats.dropped));
  r.malformed.classList.toggle('warn', stats.malformed > 0);
  r.dropped.classList.toggle('warn', stats.dropped > 0);
  const state = stats.ended ? 'ended' : hasGroups ? 'running' : 'waiting';
  put(r.stream, {ended: 'input ended', running: 'input running', waiting: 'waiting for input'}[state]);
  putData(r.stream, 'state', state);
  r.banner.hidden = !stats.ended;
}

export function ShowConnection(r, state) {
  put(r.conn, state);
  putData(r.conn, 'state', state);
}
