// A stored event shown in place of the live readings: its rows (event-file.js)
// as 10 ms buckets for the plots, and a cursor over them that the board and the
// latest values follow, moved by playing at real speed or by scrubbing.
import {BucketSeconds, ChannelCount} from './channels.js';
import {AddBucket, ClearHistory} from './history.js';
import {FirstAtOrAfter} from './search.js';

// event: the entry of /events.json; rows: at least one, in time order.
export function CreateReplay(event, rows) {
  return {event, rows, at: 0, time: rows[0].t, t0: rows[0].t, t1: rows[rows.length - 1].t, playing: false};
}

// The cursor to time t (within the event): the last row at or before it.
export function SeekReplay(r, t) {
  r.time = Math.min(Math.max(Number.isFinite(t) ? t : r.t0, r.t0), r.t1);
  const after = FirstAtOrAfter(r.rows.length, (i) => r.rows[i].t, r.time, true);
  r.at = Math.max(after - 1, 0);
}

// Play from where the cursor is (from the start once it reached the end), or stop.
export function PlayReplay(r, on) {
  if (on && r.time >= r.t1) SeekReplay(r, r.t0);
  r.playing = on;
}

// While playing, moves the cursor by `seconds` of the event's time; it stops
// at the end. Returns whether the cursor moved.
export function AdvanceReplay(r, seconds) {
  if (!r.playing || !(seconds > 0)) return false;
  SeekReplay(r, r.time + seconds);
  if (r.time >= r.t1) r.playing = false;
  return true;
}

// The row under the cursor in the shape of the stream's `latest`.
export function ReplayLatest(r) {
  const row = r.rows[r.at];
  return {tick: row.tick, v: row.v};
}

// The rows into history h (emptied first) as the server's buckets are: per
// 10 ms from the first row, each reading's min, max, count of finite values,
// mean and mean square; a bucket's time is that of its last row. Readings
// that are not finite numbers (nan, inf) count for nothing.
export function FillHistory(h, rows) {
  ClearHistory(h);
  if (rows.length === 0) return;
  // In whole milliseconds (the files' resolution): Unix seconds as doubles
  // would put a row on a bucket's edge on either side of it.
  const ms0 = Math.round(rows[0].t * 1000);
  const bucketOf = (row) => Math.floor((Math.round(row.t * 1000) - ms0) / (BucketSeconds * 1000));
  let i = 0;
  while (i < rows.length) {
    const index = bucketOf(rows[i]);
    const lo = new Array(ChannelCount).fill(Infinity);
    const hi = new Array(ChannelCount).fill(-Infinity);
    const n = new Array(ChannelCount).fill(0);
    const sum = new Array(ChannelCount).fill(0);
    const squares = new Array(ChannelCount).fill(0);
    let t = rows[i].t;
    for (; i < rows.length && bucketOf(rows[i]) === index; i++) {
      t = rows[i].t;
      for (let c = 0; c < ChannelCount; c++) {
        const x = parseFloat(rows[i].v[c]);
        if (!Number.isFinite(x)) continue;
        lo[c] = Math.min(lo[c], x);
        hi[c] = Math.max(hi[c], x);
        n[c]++;
        sum[c] += x;
        squares[c] += x * x;
      }
    }
    const row = [t];
    const sums = [];
    for (let c = 0; c < ChannelCount; c++) {
      row.push(n[c] ? lo[c] : null, n[c] ? hi[c] : null);
      sums.push(Math.min(n[c], 255), n[c] ? sum[c] / n[c] : 0, n[c] ? squares[c] / n[c] : 0);
    }
    row.push(sums);
    AddBucket(h, index, row);
  }
}
