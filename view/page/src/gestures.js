// Moving through the kept minute on the plots: keys on a focused plot, the
// wheel or a trackpad, and touch. The plots' range changes only through
// nav.setRange(t0, t1) and nav.resetZoom(); nav.timeline is the plots' state
// (see timeline.js) and nav.held() the times [first, last] of the data kept.
import {PanRange, ZoomRange} from './navigate.js';

// Keys on a focused plot: ← → pan by a tenth of the range (with Shift by
// half), + − zoom, Escape or 0 resets. The action for a key, or undefined.
export function KeyAction(key, shift) {
  const step = shift ? 0.5 : 0.1;
  return {
    ArrowLeft: {pan: -step}, ArrowRight: {pan: step}, '+': {zoom: 0.5}, '=': {zoom: 0.5}, '-': {zoom: 2},
    Escape: {reset: true}, 0: {reset: true},
  }[key];
}

function navigator(nav) {
  const range = () => (nav.timeline.range && nav.held()[1] >= nav.held()[0] ? nav.timeline.range : null);
  return {
    pan(fraction) {
      const r = range();
      if (r) nav.setRange(...PanRange(r, fraction * (r[1] - r[0]), nav.held()));
    },
    zoom(factor, at) {
      const r = range();
      if (r) nav.setRange(...ZoomRange(r, factor, at ?? (r[0] + r[1]) / 2, nav.held()));
    },
  };
}

// The wheel or a trackpad pans (with Ctrl, or a pinch, zooms) while paused;
// while live it scrolls the page as usual. Touch: two fingers pinch the time
// range; one finger drags it sideways while paused.
function bindChart(p, nav, move) {
  const {chart, u} = p;
  const timeline = nav.timeline;
  chart.tabIndex = 0;
  chart.setAttribute('role', 'img');
  chart.setAttribute('aria-label', `${p.kind.title} plot. Keys: left and right arrows pan, plus and minus zoom, Escape resets`);
  const timeAt = (clientX) => u.posToVal(clientX - u.over.getBoundingClientRect().left, 'x');
  chart.addEventListener('wheel', (e) => {
    if (!timeline.paused || !timeline.range) return;
    e.preventDefault();
    const px = e.deltaMode === 1 ? 16 : 1;
    if (e.ctrlKey) {
      move.zoom(Math.exp(e.deltaY * px * 0.01), timeAt(e.clientX));
    } else {
      const delta = Math.abs(e.deltaX) > Math.abs(e.deltaY) ? e.deltaX : e.deltaY;
      move.pan(delta * px / Math.max(1, u.bbox.width / (window.devicePixelRatio || 1)));
    }
  }, {passive: false});
  const touches = new Map();
  let gesture = null;
  const spread = () => {
    const xs = [...touches.values()];
    return {width: Math.abs(xs[0] - xs[1]), middle: (xs[0] + xs[1]) / 2};
  };
  chart.addEventListener('pointerdown', (e) => {
    if (e.pointerType !== 'touch' || !timeline.range) return;
    touches.set(e.pointerId, e.clientX);
    const r = timeline.range;
    if (touches.size === 2) {
      const {width, middle} = spread();
      gesture = {kind: 'pinch', range: r, width, at: timeAt(middle)};
    } else if (touches.size === 1) {
      gesture = {kind: 'drag', range: r, x: e.clientX};
    }
  });
  chart.addEventListener('pointermove', (e) => {
    if (!touches.has(e.pointerId) || !gesture) return;
    touches.set(e.pointerId, e.clientX);
    const [t0, t1] = gesture.range;
    const perPixel = (t1 - t0) / Math.max(1, u.over.clientWidth);
    if (gesture.kind === 'pinch' && touches.size === 2) {
      const {width} = spread();
      if (width > 10) nav.setRange(...ZoomRange([t0, t1], gesture.width / width, gesture.at, nav.held()));
    } else if (gesture.kind === 'drag' && timeline.paused) {
      nav.setRange(...PanRange([t0, t1], (gesture.x - e.clientX) * perPixel, nav.held()));
    }
  });
  for (const end of ['pointerup', 'pointercancel']) {
    chart.addEventListener(end, (e) => {
      touches.delete(e.pointerId);
      if (touches.size === 0) gesture = null;
    });
  }
}

// Binds the keys on `container` (the plots' box) and the wheel and touch on
// each chart of `plots` (see plots.js).
export function BindGestures(container, plots, nav) {
  const move = navigator(nav);
  container.addEventListener('keydown', (e) => {
    if (e.altKey || e.ctrlKey || e.metaKey || !e.target.classList.contains('chart')) return;
    const action = KeyAction(e.key, e.shiftKey);
    if (!action) return;
    e.preventDefault();
    if (action.reset) nav.resetZoom();
    else if (action.pan) move.pan(action.pan);
    else move.zoom(action.zoom);
  });
  for (const p of plots) bindChart(p, nav, move);
}
