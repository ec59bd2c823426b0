// The events and recordings panels, loaded with the plots: the events the
// view stored (/events.json, then the stream's `stored` events on top), each
// to download or to show in place of the live readings (the plots, the board
// and the latest values follow a cursor over the event's rows, played at real
// speed or scrubbed, until "Back to live"), and the recordings by the hour
// (/recordings.json, fetched when their list is opened and each minute while
// it stays open). A view without these files (an older one, which answers 404)
// is told apart without asking for them: its /metrics has no event counter.
import {HistoryBuckets} from './channels.js';
import {CreateHistory} from './history.js';
import {AddEvent, EventList, HumanBytes, LocalTime, RecordingList} from './archive.js';
import {ParseEventCsv} from './event-file.js';
import {GunzipMembers} from './gzip-members.js';
import {AdvanceReplay, CreateReplay, FillHistory, PlayReplay, SeekReplay} from './recorded.js';
import {Element, Put, PutData} from './dom.js';
import {CreateThrottle, TextEveryMs} from './throttle.js';
import {ShowCount} from './format.js';
import {EventListFigure, ReplayFigure} from './event-figures.js';

const shownEvents = 100;  // rows of the table at most, the newest
const recordingsEveryMs = 60000;
// While the view says it records and the open list has no file yet, asked this often: its first file is coming.
const firstRecordingEveryMs = 5000;
const retryMs = 5000;  // the list asked again after a failed request
const kindNames = {shock: 'shock', failing: 'failing', frozen: 'frozen', stalled: 'stalled', ended: 'input ended'};

async function getJson(url) {
  const reply = await fetch(url, {cache: 'no-store'});
  if (!reply.ok) throw new Error(`${url}: ${reply.status}`);
  return reply.json();
}

// The view serves the stored files when its metrics count events.
async function serverStoresFiles() {
  const reply = await fetch('metrics', {cache: 'no-store'});
  if (!reply.ok) throw new Error(`metrics: ${reply.status}`);
  return /^mpu6050_events_total\{/m.test(await reply.text());
}

// One whole gzip member decompressed, or null.
async function inflateMember(bytes) {
  try {
    const plain = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
    return new Uint8Array(await new Response(plain).arrayBuffer());
  } catch {
    return null;
  }
}

// The file's text: gzip as served (a run of members), or already plain
// should something on the way have decompressed it.
async function fileText(url) {
  const reply = await fetch(url, {cache: 'no-store'});
  if (!reply.ok) throw new Error(`the view answered ${reply.status}`);
  const bytes = new Uint8Array(await reply.arrayBuffer());
  if (bytes.length < 2 || bytes[0] !== 0x1f || bytes[1] !== 0x8b) return new TextDecoder().decode(bytes);
  const data = await GunzipMembers(bytes, inflateMember);
  if (data === null) throw new Error('the file is not whole gzip');
  return new TextDecoder().decode(data);
}

const seconds = (s) => `${s.toFixed(3)} s`;

// Rows under a heading per local day: row(entry) makes an entry's row.
function byDay(el, list, timeOf, columns, row) {
  const rows = [];
  let day = '';
  for (const entry of list) {
    const d = LocalTime(timeOf(entry)).slice(0, 10);
    if (d !== day) {
      day = d;
      const tr = el('tr', 'ev-day');
      const th = el('th', '', d);
      th.colSpan = columns;
      th.scope = 'colgroup';
      tr.append(th);
      rows.push(tr);
    }
    rows.push(row(entry));
  }
  return rows;
}

// The panel (see app.js). showReplay(replay, history) shows a replay (null:
// live again); replayMoved() tells that its cursor moved.
export function CreateEventsPanel({doc, view, requestPaint, showReplay, replayMoved}) {
  const el = (tag, className, text) => Element(doc, tag, className, text);
  const card = doc.getElementById('events');
  const recCard = doc.getElementById('recordings');
  const bar = doc.getElementById('replay');

  // The events' card.
  const title = el('h2', '', 'Events ');
  title.id = 'events-title';
  const count = el('span', 'ev-count');
  title.append(count);
  // An option's name is not broken at its hyphens.
  const withOption = (p, before, option) => {
    p.append(before, el('span', 'nowrap', option), '.');
    return p;
  };
  const empty = withOption(el('p', 'hint ev-empty'),
    'None stored yet. The view stores the seconds around a shock or a sensor fault when started with ', '--events');
  empty.id = 'ev-empty';
  const table = el('table', 'ev-table');
  table.id = 'ev-table';
  const head = el('tr');
  for (const h of ['Time', 'Kind', 'Peak', 'File', '']) head.append(el('th', '', h));
  head.cells[2].title = 'A shock\'s peak: how far the acceleration departed from its mean, in g';
  table.append(el('thead'), el('tbody'));
  table.tHead.append(head);
  const more = el('p', 'hint ev-more');
  const scroll = el('div', 'ev-scroll');
  scroll.append(table);
  card.replaceChildren(title, empty, scroll, more);

  // The recordings' card: a list that opens.
  const recBox = el('details', 'rec-box');
  const recSummary = el('summary');
  const recTitle = el('h2', '', 'Recordings ');
  recTitle.id = 'recordings-title';
  const recCount = el('span', 'ev-count');
  recTitle.append(recCount);
  recSummary.append(recTitle);
  const recEmpty = withOption(el('p', 'hint ev-empty'), 'None. The view records every reading into files when started with ',
    '--record');
  const recTable = el('table', 'ev-table rec-table');
  recTable.id = 'rec-table';
  const recHead = el('tr');
  for (const h of ['Start', 'File']) recHead.append(el('th', '', h));
  recTable.append(el('thead'), el('tbody'));
  recTable.tHead.append(recHead);
  const recNote = el('p', 'hint rec-note', 'Gzipped CSV, one row a group, its time in Unix seconds.');
  recBox.append(recSummary, recEmpty, recTable, recNote);
  recCard.replaceChildren(recBox);

  // The replay's bar, over the page while an event is shown.
  const barTitle = el('p', 'replay-title');
  barTitle.id = 'replay-title';
  const barNote = el('p', 'replay-note');
  const play = el('button', 'replay-play', 'Play');
  play.type = 'button';
  play.id = 'replay-play';
  const seek = el('input', 'replay-seek');
  seek.type = 'range';
  seek.id = 'replay-seek';
  seek.min = '0';
  seek.step = '1';
  seek.setAttribute('aria-label', 'Time in the event');
  const at = el('span', 'replay-at');
  at.id = 'replay-at';
  const back = el('button', 'replay-back', 'Back to live');
  back.type = 'button';
  back.id = 'replay-back';
  const controls = el('div', 'replay-controls');
  controls.append(play, seek, at, back);
  bar.replaceChildren(barTitle, barNote, controls);

  const history = CreateHistory(HistoryBuckets);
  const textDue = CreateThrottle(TextEveryMs, requestPaint);
  let events = null;  // null: not known (yet) to be stored
  let recordings = null;
  let recordingsAt = -Infinity;
  let recordingsTimer = 0;
  let opening = 0;  // the latest event asked for: older answers are dropped
  let lastNow = NaN;
  const dirty = {list: false, bar: false};
  let reconnected = false;
  let retry = 0;

  function setHidden(available) {
    card.hidden = !available;
    recCard.hidden = !available;
  }

  // A stored file's size as the link that downloads it.
  function downloadCell(dir, name, bytes) {
    const cell = el('td', 'ev-num');
    const link = el('a', 'ev-download', HumanBytes(bytes));
    link.href = dir + name;
    link.download = name;
    link.title = `Download ${name} (gzipped CSV)`;
    cell.append(link);
    return cell;
  }

  function eventRow(e) {
    const tr = el('tr');
    tr.dataset.name = e.name;
    tr.dataset.kind = e.kind;
    const time = el('td', 'ev-time', LocalTime(e.time, 3).slice(11));
    time.title = `${LocalTime(e.time, 3)} (${e.name})`;
    const kind = el('td', 'ev-kind');
    kind.append(el('span', 'ev-pill', kindNames[e.kind] ?? e.kind));
    const peak = el('td', 'ev-num', EventListFigure(e));  // a shock's peak: the other kinds have none
    const file = downloadCell('events/', e.name, e.bytes);
    const actions = el('td', 'ev-actions');
    const open = el('button', 'ev-open', 'Show');
    open.type = 'button';
    open.title = 'Show this event in the plots and on the board';
    open.addEventListener('click', () => openEvent(e));
    actions.append(open);
    tr.append(time, kind, peak, file, actions);
    return tr;
  }

  function paintList() {
    const list = events ?? [];
    Put(count, list.length ? `(${list.length})` : '');
    empty.hidden = list.length > 0;
    scroll.hidden = list.length === 0;
    table.tBodies[0].replaceChildren(...byDay(el, list.slice(0, shownEvents), (e) => e.time, 5, eventRow));
    Put(more, list.length > shownEvents ? `The ${shownEvents} newest of ${list.length}; all are in the view's directory.` : '');
    more.hidden = list.length <= shownEvents;
    markShown();
  }

  function markShown() {
    const name = view.replay ? view.replay.event.name : '';
    for (const tr of table.tBodies[0].rows) tr.classList.toggle('shown', name !== '' && tr.dataset.name === name);
  }

  function paintRecordings() {
    const list = recordings ?? [];
    const total = list.reduce((sum, r) => sum + (Number.isFinite(r.bytes) ? r.bytes : 0), 0);
    Put(recCount, list.length ? `(${list.length}, ${HumanBytes(total)})` : '');
    recEmpty.hidden = list.length > 0;
    recTable.hidden = recNote.hidden = list.length === 0;
    recTable.tBodies[0].replaceChildren(...byDay(el, list, (r) => r.start, 2, (r) => {
      const tr = el('tr');
      tr.dataset.name = r.name;
      const start = el('td', 'ev-time', LocalTime(r.start).slice(11, 16));
      start.title = `${LocalTime(r.start)} (${r.name})`;
      tr.append(start, downloadCell('recordings/', r.name, r.bytes));
      return tr;
    }));
  }

  async function loadEvents() {
    clearTimeout(retry);
    retry = 0;
    try {
      if (!(await serverStoresFiles())) {  // throws when the view could not answer
        setHidden(events !== null);  // a `stored` event said otherwise
        return;
      }
      const list = EventList(await getJson('events.json'));
      if (list === null) return;
      // Events stored meanwhile (the stream's) stay.
      events = (events ?? []).reduce(AddEvent, list);
      setHidden(true);
      dirty.list = true;
      requestPaint();
    } catch {
      // The view went away or was too busy meanwhile: asked again shortly,
      // and at the stream's reconnection.
      retry = setTimeout(loadEvents, retryMs);
    }
  }

  async function loadRecordings() {
    if (!recBox.open || performance.now() - recordingsAt < 1000) return;
    recordingsAt = performance.now();
    try {
      const list = RecordingList(await getJson('recordings.json'));
      if (list === null) return;
      recordings = list;
      paintRecordings();
    } catch {
      // Kept as it was; asked again in a minute or when opened again.
    }
  }
  recBox.addEventListener('toggle', () => {
    clearInterval(recordingsTimer);
    recordingsTimer = 0;
    if (!recBox.open) return;
    loadRecordings();
    recordingsTimer = setInterval(loadRecordings, recordingsEveryMs);
  });

  // The bar's texts: what is shown, where the cursor is.
  function paintBar() {
    const r = view.replay;
    if (!r) return;
    const span = r.t1 - r.t0;
    const ms = String(Math.round(span * 1000));
    if (seek.max !== ms) seek.max = ms;
    seek.value = String(Math.round((r.time - r.t0) * 1000));
    Put(at, `${seconds(r.time - r.t0)} of ${seconds(span)} · ${LocalTime(r.time, 3).slice(11)}`);
    PutData(at, 'tick', String(r.rows[r.at].tick));
    Put(play, r.playing ? 'Pause' : 'Play');
    play.setAttribute('aria-pressed', String(r.playing));
  }

  function barMessage(text, state, note = '') {
    bar.hidden = false;
    PutData(bar, 'state', state);
    Put(barTitle, text);
    Put(barNote, note);
    barNote.hidden = note === '';
    play.hidden = seek.hidden = at.hidden = state !== 'shown';
    Put(back, state === 'error' && !view.replay ? 'Close' : 'Back to live');
  }

  async function openEvent(e) {
    const asked = ++opening;
    const kind = kindNames[e.kind] ?? e.kind;
    barMessage(`Loading the ${kind} event of ${LocalTime(e.time, 3)}…`, 'loading');
    let parsed;
    try {
      parsed = ParseEventCsv(await fileText('events/' + e.name));
    } catch (error) {
      parsed = {rows: [], skipped: 0, error: error.message};
    }
    if (asked !== opening) return;
    if (parsed.error) {
      if (view.replay) showReplay(null, null);
      markShown();
      barMessage(`The ${kind} event of ${LocalTime(e.time, 3)} cannot be shown: ${parsed.error}.`, 'error');
      return;
    }
    const r = CreateReplay(e, parsed.rows);
    SeekReplay(r, e.time);  // the moment itself first
    FillHistory(history, r.rows);
    const figure = ReplayFigure(e, r.rows);
    const skipped = parsed.skipped ? `, ${parsed.skipped} malformed lines skipped` : '';
    barMessage(`Event: ${kind}, ${LocalTime(e.time, 3)}${figure ? ' · ' + figure : ''}`, 'shown',
      `The plots, the board and the latest values show its ${ShowCount(r.rows.length)} readings${skipped}; ` +
      'the live ones keep arriving meanwhile.');
    PutData(bar, 'name', e.name);
    lastNow = NaN;
    showReplay(r, history);
    markShown();
    window.scrollTo({top: 0, behavior: 'smooth'});  // the plots and the board
    dirty.bar = true;
    requestPaint();
  }

  function backToLive() {
    opening++;
    bar.hidden = true;
    PutData(bar, 'state', '');
    PutData(bar, 'name', '');
    if (view.replay) showReplay(null, null);
    markShown();
  }

  play.addEventListener('click', () => {
    if (!view.replay) return;
    PlayReplay(view.replay, !view.replay.playing);
    lastNow = NaN;
    replayMoved();
    dirty.bar = true;
    requestPaint();
  });
  seek.addEventListener('input', () => {
    const r = view.replay;
    if (!r) return;
    r.playing = false;
    SeekReplay(r, r.t0 + Number(seek.value) / 1000);
    replayMoved();
    dirty.bar = true;
    requestPaint();
  });
  back.addEventListener('click', backToLive);

  setHidden(false);
  loadEvents();

  return {
    // An event file the view completed (the stream's `stored`).
    stored(e) {
      events = AddEvent(events ?? [], e);
      setHidden(true);
      dirty.list = true;
      requestPaint();
    },
    // The live figures: a recording under way whose file the open list
    // does not have yet (it was opened before the first row was written).
    take() {
      const record = view.stats ? view.stats.record : null;
      if (record && record.paused !== true && recBox.open && recordings !== null && recordings.length === 0
          && performance.now() - recordingsAt >= firstRecordingEveryMs) {
        loadRecordings();
      }
    },
    // A new connection (the view may have restarted, events stored meanwhile).
    connection(state) {
      if (state === 'reconnecting') reconnected = true;
      if (state === 'live' && reconnected) {
        reconnected = false;
        loadEvents();
      }
    },
    paint(now) {
      let drew = false;
      const r = view.replay;
      if (r && r.playing) {
        if (!Number.isNaN(lastNow) && AdvanceReplay(r, (now - lastNow) / 1000)) replayMoved();
        lastNow = r.playing ? now : NaN;
        dirty.bar = true;
        if (r.playing) requestPaint();
      }
      if (dirty.list) {
        dirty.list = false;
        paintList();
        drew = true;
      }
      if (dirty.bar && (!r || !r.playing || textDue(now))) {
        dirty.bar = false;
        paintBar();
        drew = true;
      }
      return drew;
    },
  };
}
