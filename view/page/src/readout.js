// The readout panel: the latest reading as text, each value with its unit,
// and its tick. The monitor's exact text is kept in data-text, data-kind says
// 'number', 'nan', 'inf' or 'none'; the yaw is shown less the zero-yaw offset,
// acceleration and rate in the chosen units (see units.js). Beside the
// monitor's attitude, the view's corrected one once the view sends it ('–'
// while it is not known), its yaw less its own offset. The texts follow at most 10 times a
// second: numbers that change 50 times a second cannot be read.
import {Channels, CorrectedKeys, Yaw} from './channels.js';
import {ShowCount, ShowNumber, ShowReading} from './format.js';
import {ShownYaw} from './angles.js';
import {ShownUnit} from './units.js';
import {Put, PutData} from './dom.js';
import {CreateThrottle, TextEveryMs} from './throttle.js';
import {ShownCorrected, ShownLatest} from './model.js';

// none: why there is no corrected attitude to show (corrected null).
function showCorrected(elements, corrected, yawOffset, none) {
  elements.forEach((e, i) => {
    const value = corrected ? corrected[i] : NaN;
    const title = corrected ? (Number.isFinite(value) ? '' : 'Not known yet') : none;
    if (e.title !== title) e.title = title;
    if (!Number.isFinite(value)) {
      Put(e, '–');
      PutData(e, 'text', '');
      PutData(e, 'kind', 'none');
      return;
    }
    Put(e, ShowNumber(i === 2 ? ShownYaw(value, yawOffset) : value, 2, '°').text);
    PutData(e, 'text', String(value));
    PutData(e, 'kind', 'number');
  });
}

function showLatest(r, latest, yawOffset, units) {
  const texts = latest && Array.isArray(latest.v) ? latest.v : null;
  Channels.forEach((c, i) => {
    const e = r.values[i];
    if (!texts || typeof texts[i] !== 'string') {
      Put(e, '–');
      PutData(e, 'text', '');
      PutData(e, 'kind', 'none');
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
    Put(e, shown.text);
    PutData(e, 'text', raw);
    PutData(e, 'kind', shown.kind);
    if (e.title !== raw) e.title = raw;
  });
  const tick = latest && typeof latest.tick === 'number' ? String(latest.tick) : '';
  Put(r.tick, tick ? ShowCount(latest.tick) : '–');
  PutData(r.tick, 'text', tick);
}

function showYawOffset(e, yawOffset, correctedOffset) {
  const corrected = correctedOffset !== 0 ? `, the corrected one to ${correctedOffset.toFixed(2)}°` : '';
  Put(e, yawOffset === 0 && correctedOffset === 0 ? 'yaw as measured'
    : `yaw shown relative to ${yawOffset.toFixed(2)}°${corrected}`);
  PutData(e, 'offset', String(yawOffset));
}

// The panel (see app.js): view is the page's model (its latest or the
// replayed event's, and the state's yawOffset and units).
export function CreateReadoutPanel({doc, view, requestPaint}) {
  const byId = (id) => doc.getElementById(id);
  const r = {values: Channels.map((c) => byId('v-' + c.key)), tick: byId('v-tick')};
  const corrected = CorrectedKeys.map((key) => byId('v-' + key));
  const correctedRow = [byId('corrected-name'), ...corrected];
  const yawNote = byId('yaw-note');
  const due = CreateThrottle(TextEveryMs, requestPaint);
  let dirty = false;
  const changed = () => {
    dirty = true;
  };
  return {
    take: changed,
    units: changed,
    replay: changed,
    cursor: changed,
    yaw(offset) {
      showYawOffset(yawNote, offset, view.state.correctedYawOffset ?? 0);
      dirty = true;
    },
    paint(now) {
      if (!dirty || !due(now)) return false;
      dirty = false;
      showLatest(r, ShownLatest(view), view.state.yawOffset, view.state.units);
      for (const e of correctedRow) e.hidden = !view.correctedSent;
      showCorrected(corrected, ShownCorrected(view), view.state.correctedYawOffset ?? 0,
        view.replay ? 'The replayed file holds the monitor\'s attitude alone' : 'Not known yet');
      return true;
    },
  };
}
