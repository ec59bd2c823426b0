// What the view keeps on its disk, as /events.json and /recordings.json list
// it: entries checked (a name the page can put in a link as it is, finite
// numbers), the sizes and times as the panels show them.

// The server's file names: a UTC stamp, a kind for events, .csv.gz.
const fileName = /^[0-9]{8}T[0-9]{6}(\.[0-9]{3})?Z(-[a-z]+)?\.csv\.gz$/;
export const EventKinds = ['shock', 'failing', 'frozen', 'stalled', 'ended'];

function validName(e) {
  return e !== null && typeof e === 'object' && typeof e.name === 'string' && fileName.test(e.name);
}

// An event of /events.json or of the stream's `stored`, or null.
export function CheckEvent(e) {
  if (!validName(e) || !Number.isFinite(e.time)) return null;
  return {
    name: e.name,
    time: e.time,
    kind: typeof e.kind === 'string' ? e.kind : '',
    peak: Number.isFinite(e.peak) ? e.peak : NaN,
    bytes: Number.isFinite(e.bytes) ? e.bytes : NaN,
  };
}

// /events.json's list, newest first; null when the reply is not one.
export function EventList(json) {
  if (json === null || typeof json !== 'object' || !Array.isArray(json.events)) return null;
  return json.events.map(CheckEvent).filter((e) => e !== null).sort((a, b) => b.time - a.time);
}

// A new event on top of the list, unless the list has it already.
export function AddEvent(list, e) {
  const event = CheckEvent(e);
  if (!event || list.some((x) => x.name === event.name)) return list;
  return [event, ...list].sort((a, b) => b.time - a.time);
}

// /recordings.json's list, newest first (the server lists the oldest first);
// null when the reply is not one.
export function RecordingList(json) {
  if (json === null || typeof json !== 'object' || !Array.isArray(json.recordings)) return null;
  return json.recordings
    .filter((r) => validName(r) && Number.isFinite(r.start))
    .map((r) => ({name: r.name, start: r.start, bytes: Number.isFinite(r.bytes) ? r.bytes : NaN}))
    .sort((a, b) => b.start - a.start);
}

// 950 B, 44.6 kB, 1.23 MB, 2.05 GB (powers of 1,000).
export function HumanBytes(n) {
  if (!Number.isFinite(n) || n < 0) return '–';
  if (n < 1000) return `${Math.round(n)} B`;
  const units = ['kB', 'MB', 'GB', 'TB'];
  let v = n / 1000;
  let u = 0;
  while (v >= 999.95 && u < units.length - 1) {
    v /= 1000;
    u++;
  }
  return `${v.toFixed(v < 10 ? 2 : v < 100 ? 1 : 0)} ${units[u]}`;
}

// Unix seconds as the browser's local date and time, YYYY-MM-DD HH:MM:SS
// and `decimals` digits of the second.
export function LocalTime(seconds, decimals = 0) {
  const d = new Date(Math.round(seconds * 1000));
  const two = (n) => String(n).padStart(2, '0');
  const text = `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ` +
    `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
  return decimals > 0 ? `${text}.${String(d.getMilliseconds()).padStart(3, '0').slice(0, decimals)}` : text;
}
