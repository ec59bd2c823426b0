// An event's or a recording's file, once decompressed: CSV with a header line
// `time,tick,temp_c,accel_x,...,yaw` and one row a group (time in UTC Unix
// seconds as the view stamped the group, the rest the monitor's own texts),
// and in a view's files that has it, the corrected attitude after them
// (`roll_corrected,pitch_corrected,yaw_corrected`, degrees). Columns are
// found by their names; a line with the wrong number of fields or without a
// finite time or tick is skipped and counted.
import {Channels, CorrectedKeys} from './channels.js';

const columns = ['time', 'tick', ...Channels.map((c) => c.key)];

// Returns {rows, skipped, error}: rows [{t, tick, v, c}] in the file's order
// (v: the ten texts in the channels' order, as the stream's `latest.v`; c:
// the corrected attitude's three texts, only in a file with its columns),
// skipped the malformed lines, error '' or why the file cannot be shown.
export function ParseEventCsv(text) {
  const lines = String(text).split('\n');
  let n = lines.length;
  while (n > 0 && lines[n - 1].trim() === '') n--;
  if (n === 0) return {rows: [], skipped: 0, error: 'the file is empty'};
  const header = lines[0].trim().split(',').map((h) => h.trim());
  const at = columns.map((name) => header.indexOf(name));
  const missing = columns.filter((_, i) => at[i] < 0);
  if (missing.length) return {rows: [], skipped: 0, error: `the file has no column ${missing.join(', ')}`};
  const corrected = CorrectedKeys.map((name) => header.indexOf(name));
  const hasCorrected = corrected.every((k) => k >= 0);
  const rows = [];
  let skipped = 0;
  for (let i = 1; i < n; i++) {
    const fields = lines[i].trim().split(',');
    const t = Number(fields[at[0]]);
    const tick = Number(fields[at[1]]);
    if (fields.length !== header.length || fields[at[0]] === '' || !Number.isFinite(t) || !Number.isInteger(tick)) {
      skipped++;
      continue;
    }
    const row = {t, tick, v: at.slice(2).map((k) => fields[k].trim())};
    if (hasCorrected) row.c = corrected.map((k) => fields[k].trim());
    rows.push(row);
  }
  const error = rows.length === 0 ? 'the file holds no readings' : '';
  return {rows, skipped, error};
}
