// The page's model: what the messages of /events tell (the last minute of
// buckets, the latest reading, the input's figures, the sensor's health and
// its failure marks) and what the page shows of it (its state). The panels
// read it; the tests read it as window.__view (see the README).
import {HistoryBuckets} from './channels.js';
import {AddBucket, ResyncHistory} from './history.js';
import {AddMarks, CreateMarks} from './marks.js';
import {ReplayLatest} from './recorded.js';
import {CreateWaterfall} from './waterfall.js';

// state: the timeline and the display choices (see app.js).
export function CreateModel(state) {
  return {
    board: null,
    boardSource: '',  // the attitude the board draws: 'corrected' or 'monitor' ('' until it is built)
    latest: null,
    corrected: null,  // the view's corrected attitude of the latest message (CorrectedOf), or null
    correctedSent: false,  // a message carried "corrected": the view corrects the attitude
    still: null,  // whether the view judges that the sensor lies still (null: not told)
    stats: null,
    health: null,
    marks: CreateMarks(HistoryBuckets),
    frames: 0,
    messages: 0,
    connection: 'connecting',
    webgl: 'pending',
    plots: {},
    windowStats: null,
    host: '',
    replay: null,  // a stored event shown instead of the live readings (recorded.js)
    waterfall: CreateWaterfall(),  // the vibration panel's last minute (waterfall.js)
    errors: [],  // the page's uncaught errors and rejections, as texts (the first few)
    state,
  };
}

// The reading the values and the board show: the live one, or the replayed
// event's under its cursor.
export function ShownLatest(view) {
  return view.replay ? ReplayLatest(view.replay) : view.latest;
}

// The view's corrected attitude, [roll, pitch, yaw] in degrees (a member
// that is not a number as NaN), of a message's "corrected" or a replayed
// row's texts; null when there is none.
export function CorrectedOf(c) {
  if (!Array.isArray(c) || c.length !== 3) return null;
  return c.map((x) => (typeof x === 'number' ? x : typeof x === 'string' && x.trim() !== '' ? Number(x) : NaN));
}

// The corrected attitude that goes with ShownLatest: the live one, or the
// replayed row's (null from a file without its columns).
export function ShownCorrected(view) {
  return view.replay ? CorrectedOf(view.replay.rows[view.replay.at].c) : view.corrected;
}

export function InputEnded(view) {
  return view.stats !== null && view.stats.ended;
}

// Takes one message's figures into the model: the latest reading and the
// corrected attitude, the sensor's health and its marks, the input's figures.
export function TakeFigures(view, m) {
  view.messages++;
  if (m.reset === true && typeof m.host === 'string') view.host = m.host;
  if ('latest' in m && (m.latest === null || typeof m.latest === 'object')) view.latest = m.latest;
  // A view that corrects the attitude sends it with every reading; one that
  // does not, never.
  if ('corrected' in m) view.correctedSent = true;
  if ('corrected' in m || 'latest' in m) {
    view.corrected = CorrectedOf(m.corrected);
    view.still = typeof m.still === 'boolean' ? m.still : null;
  }
  if (m.health && typeof m.health === 'object') {
    view.health = m.health;
    AddMarks(view.marks, m.health.marks);
  }
  view.stats = {
    t: m.t, groups: m.groups, malformed: m.malformed, dropped: m.dropped, rate: m.rate, ended: m.ended === true,
    record: m.record !== null && typeof m.record === 'object' ? m.record : null,  // with --record
  };
}

// Takes one message's buckets into history. A new connection's first message
// (reset) sends the kept minute again: the history skips what it holds.
export function TakeBuckets(history, m) {
  if (m.reset === true) ResyncHistory(history);
  if (Array.isArray(m.b) && typeof m.bucket === 'number') {
    for (let i = 0; i < m.b.length; i++) AddBucket(history, m.bucket + i, m.b[i]);
  }
}
