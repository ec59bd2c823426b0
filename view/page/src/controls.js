// The page's controls: the plots' window, pause and zoom reset, units,
// statistics, the colour toggle in the header, zero yaw, the download link
// and the gestures' hint. They only report what the user did (on.*) and show
// the state they are given; app.js decides what follows.
import {DefaultWindow, WindowChoices} from './channels.js';
import {UnitChoices} from './units.js';
import {RecordFileName} from './names.js';
import {TimelineState} from './timeline.js';
import {Element} from './dom.js';

const hints = {
  mouse: 'Drag across a plot to zoom, double-click to reset; while paused the wheel or ← → pan. '
    + 'Click a key to hide a reading, double-click it to show it alone.',
  touch: 'Pinch a plot to zoom, double-tap to reset; while paused drag sideways to pan. '
    + 'Tap a key to hide a reading, long-press it to show it alone.',
};
const stateTexts = {zoomed: 'zoomed (paused)', event: 'stored event', paused: 'paused', ended: 'input ended', live: 'live'};

function fillSelect(doc, select, choices) {
  for (const {value, label, selected} of choices) {
    const option = doc.createElement('option');
    option.value = value;
    option.textContent = label;
    option.selected = selected;
    select.append(option);
  }
}

// on: {window(seconds), pause(), zoomReset(), units(id), stats(), theme(),
// zeroYaw(), clearYaw()}; state: the page's state (the units chosen).
export function CreateControls(doc, state, on) {
  const byId = (id) => doc.getElementById(id);
  const c = {
    window: byId('window'), pause: byId('pause'), zoomReset: byId('zoom-reset'), plotState: byId('plot-state'),
    zeroYaw: byId('zero-yaw'), clearYaw: byId('clear-yaw'), theme: byId('theme'), units: byId('units'),
    stats: byId('show-stats'), hint: byId('plot-hint'), download: byId('download'), plots: byId('plots'),
  };
  fillSelect(doc, c.window, WindowChoices.map((s) => ({value: String(s), label: s + ' s', selected: s === DefaultWindow})));
  fillSelect(doc, c.units, UnitChoices.map((u) => ({value: u.id, label: u.label, selected: u.id === state.units})));
  c.window.addEventListener('change', () => on.window(c.window.value));
  c.pause.addEventListener('click', on.pause);
  c.zoomReset.addEventListener('click', on.zoomReset);
  c.units.addEventListener('change', () => on.units(c.units.value));
  c.stats.addEventListener('click', on.stats);
  c.theme.addEventListener('click', on.theme);
  c.zeroYaw.addEventListener('click', on.zeroYaw);
  c.clearYaw.addEventListener('click', on.clearYaw);
  // The file's name is not broken at its hyphen.
  c.download.replaceChildren('Download the last 60 s (', Element(doc, 'span', 'nowrap', RecordFileName), ')');
  c.download.setAttribute('download', RecordFileName);
  const touchQuery = matchMedia('(pointer: coarse)');
  const showHint = () => {
    c.hint.textContent = touchQuery.matches ? hints.touch : hints.mouse;
  };
  touchQuery.addEventListener('change', showHint);
  showHint();
  return {
    // The plots' state (see timeline.js), whether the input has ended and
    // whether a stored event is shown.
    timeline(timeline, ended, replaying) {
      const s = TimelineState(timeline, ended, replaying);
      c.plotState.textContent = stateTexts[s];
      c.plotState.dataset.state = s;
      c.pause.textContent = timeline.paused ? 'Resume' : 'Pause';
      c.pause.setAttribute('aria-pressed', String(timeline.paused));
      c.zoomReset.disabled = !timeline.zoom;
    },
    scheme(dark) {
      c.theme.setAttribute('aria-pressed', String(dark));
    },
    stats(on) {
      c.plots.classList.toggle('no-stats', !on);
      c.stats.setAttribute('aria-pressed', String(on));
    },
    yaw(zeroed) {
      c.clearYaw.disabled = !zeroed;
    },
  };
}
