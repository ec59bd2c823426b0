// The failure marks: the 10 ms buckets in which a read of the sensor failed
// (the message's health.marks), kept as long as the plots' history and drawn
// on the plots that the reading feeds, so that a needle to zero reads as a
// failed read and not as a motion.
import {BucketSeconds, HistoryBuckets} from './channels.js';

// The readings whose reads can fail, in the order of the server's counts.
export const Readings = ['temperature', 'acceleration', 'rate'];

// Which failures each plot marks: a failed acceleration read also holds the
// attitude still.
export const MarkedReadings = {accel: [1], rate: [2], attitude: [1], temp: [0]};

const markColor = '#c62828';

// The marks: a ring of the buckets that held failed reads, as long as the
// plots' history.
export function CreateMarks(size = HistoryBuckets) {
  return {t: new Float64Array(size), n: Readings.map(() => new Uint16Array(size)), next: 0, count: 0};
}

// list: [[time, temperature, acceleration, rate], ...] in time order. A mark
// no newer than the newest one held is skipped: a reconnection sends the
// kept minute's marks again, and a restarted view's run comes after the
// previous one, whose marks stay beside its plots.
export function AddMarks(m, list) {
  if (!Array.isArray(list)) return;
  for (const mark of list) {
    if (!Array.isArray(mark) || typeof mark[0] !== 'number') continue;
    if (m.count > 0 && mark[0] <= m.t[(m.next - 1 + m.t.length) % m.t.length]) continue;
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
