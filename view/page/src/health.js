// The sensor's health as the view judges it ("health" in each message): the
// state and its reason, the failed reads per reading over the last minute and
// in total, and marks on the plots where reads failed, so that a needle to
// zero reads as a failed read and not as a motion.
import {BucketSeconds, HistoryBuckets} from './channels.js';
import {ShowCount} from './format.js';

// The readings whose reads can fail, in the order of the server's counts.
export const Readings = ['temperature', 'acceleration', 'rate'];

// Which failures each plot marks: a failed acceleration read also holds the
// attitude still.
export const MarkedReadings = {accel: [1], rate: [2], attitude: [1], temp: [0]};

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

const markColor = '#c62828';

// The marks: a ring of the buckets that held failed reads, as long as the
// plots' history.
export function CreateMarks(size = HistoryBuckets) {
  return {t: new Float64Array(size), n: Readings.map(() => new Uint16Array(size)), next: 0, count: 0};
}

export function ClearMarks(m) {
  m.next = 0;
  m.count = 0;
}

// list: [[time, temperature, acceleration, rate], ...] in time order.
export function AddMarks(m, list) {
  if (!Array.isArray(list)) return;
  for (const mark of list) {
    if (!Array.isArray(mark) || typeof mark[0] !== 'number') continue;
    m.t[m.next] = mark[0];
    Readings.forEach((_, r) => { m.n[r][m.next] = Number(mark[1 + r]) || 0; });
    m.next = (m.next + 1) % m.t.length;
    m.count = Math.min(m.count + 1, m.t.length);
  }
}

// The times in [x0, x1] at which any of the readings failed.
export function MarksBetween(m, readings, x0, x1) {
  const out = [];
  const size = m.t.length;
  for (let k = 0; k < m.count; k++) {
    const i = (m.next - m.count + k + size) % size;
    const t = m.t[i];
    if (t >= x0 - BucketSeconds && t <= x1 && readings.some((r) => m.n[r][i] > 0)) out.push(t);
  }
  return out;
}

// A uPlot plugin: a red tick along the bottom of the plot, and a faint band
// over its height, at every bucket with a failed read of the readings.
export function FailureMarks(m, readings) {
  return {
    hooks: {
      draw: [(u) => {
        const x0 = u.scales.x.min;
        const x1 = u.scales.x.max;
        if (!(x1 > x0)) return;
        const times = MarksBetween(m, readings, x0, x1);
        if (times.length === 0) return;
        const {ctx} = u;
        const {left, top, width, height} = u.bbox;
        const w = Math.max(2, Math.round((BucketSeconds / (x1 - x0)) * width));
        ctx.save();
        ctx.beginPath();
        ctx.rect(left, top, width, height);
        ctx.clip();
        ctx.fillStyle = markColor + '30';
        for (const t of times) ctx.fillRect(Math.round(u.valToPos(t, 'x', true)) - w, top, w, height);
        ctx.fillStyle = markColor;
        const tick = Math.max(4, Math.round(height / 12));
        for (const t of times) ctx.fillRect(Math.round(u.valToPos(t, 'x', true)) - w, top + height - tick, w, tick);
        ctx.restore();
      }],
    },
  };
}

function element(doc, tag, className, text) {
  const e = doc.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

// Builds the sensor's panel into #sensor.
export function CreateHealthPanel(doc) {
  const box = doc.getElementById('sensor');
  const head = element(doc, 'div', 'sensor-head');
  const state = element(doc, 'span', 'sensor-state', 'sensor: waiting');
  state.id = 's-state';
  state.dataset.state = 'waiting';
  const reason = element(doc, 'span', 'sensor-reason', '');
  reason.id = 's-reason';
  head.append(state, reason);
  const advice = element(doc, 'p', 'sensor-advice');
  advice.id = 's-advice';
  advice.hidden = true;
  const table = element(doc, 'table', 'sensor-counts');
  table.id = 's-counts';
  const caption = element(doc, 'caption', '', 'Failed reads (marked in red on the plots)');
  const headRow = element(doc, 'tr');
  for (const text of ['', 'last minute', 'total']) headRow.append(element(doc, 'th', '', text));
  table.append(caption, headRow);
  const cells = Readings.map((name) => {
    const row = element(doc, 'tr');
    const minute = element(doc, 'td', '', '–');
    const total = element(doc, 'td', '', '–');
    minute.id = 's-minute-' + name;
    total.id = 's-total-' + name;
    row.append(element(doc, 'th', '', name), minute, total);
    table.append(row);
    return {minute, total};
  });
  box.append(head, advice, table);
  return {box, state, reason, advice, cells};
}

function put(e, text) {
  if (e.textContent !== text) e.textContent = text;
}

// Shows health ({state, reason, total, minute}) or nothing yet.
export function ShowHealth(p, health) {
  if (!health || typeof health.state !== 'string') return;
  const s = health.state;
  put(p.state, StateTexts[s] || s);
  if (p.state.dataset.state !== s) p.state.dataset.state = s;
  if (p.box.dataset.state !== s) p.box.dataset.state = s;
  put(p.reason, typeof health.reason === 'string' ? health.reason : '');
  const advice = Advice[s] || '';
  put(p.advice, advice);
  p.advice.hidden = advice === '';
  p.cells.forEach((c, r) => {
    const minute = Array.isArray(health.minute) ? health.minute[r] : undefined;
    const total = Array.isArray(health.total) ? health.total[r] : undefined;
    put(c.minute, typeof minute === 'number' ? ShowCount(minute) : '–');
    put(c.total, typeof total === 'number' ? ShowCount(total) : '–');
    c.minute.classList.toggle('warn', minute > 0);
    c.total.dataset.value = typeof total === 'number' ? String(total) : '';
  });
}
