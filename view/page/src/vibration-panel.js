// The vibration panel, loaded with the plots: the acceleration's power
// spectral density per axis on a log scale with the dominant peaks labelled,
// the measured group rate and its Nyquist limit, a waterfall of the last
// minute (the three axes' PSD summed, newest row on top: the model's rows,
// waterfall.js) and the severity figures per axis. It takes the stream's
// "spectrum" events (about two a second, power_density.hpp on the server)
// and paints only when one came or the waterfall's rows changed.
import './locale.js';  // before uPlot: it formats numbers in navigator.language
import uPlot from 'uplot';
import {AxisColors} from './colors.js';
import {StandardGravity} from './units.js';
import {PlacePeakLabels} from './peak-labels.js';
import {Density, WaterfallDecades, WaterfallPixels, WaterfallRows} from './waterfall.js';

const axes = ['x', 'y', 'z'];
// A peak is labelled when it stands this far above its axis' median (in
// hundredths of a decade: 10 dB): the largest bin of noise is not a peak.
const peakAboveMedian = 100;

function standsOut(psd, hz, df) {
  const sorted = Array.from(psd).sort((a, b) => a - b);
  return psd[Math.round(hz / df)] - sorted[sorted.length >> 1] >= peakAboveMedian;
}

function fmt(v, digits) {
  return Number.isFinite(v) ? v.toFixed(digits) : '–';
}

function el(doc, tag, className, text) {
  const e = doc.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

export function CreateSpectrumPanel({doc, view, requestPaint}) {
  const root = doc.getElementById('spectrum');
  root.hidden = false;
  root.replaceChildren();
  const title = el(doc, 'h2', '', 'Vibration');
  title.id = 'spectrum-title';
  const info = el(doc, 'p', 'sp-info', 'waiting for 2 s of readings…');
  info.id = 'sp-info';
  const chartBox = el(doc, 'div', 'sp-chart');
  const peaks = el(doc, 'p', 'sp-peaks');
  peaks.id = 'sp-peaks';
  const fallTitle = el(doc, 'p', 'sp-fall-title', 'Last minute, all axes (newest on top)');
  const fall = el(doc, 'canvas', 'sp-fall');
  fall.id = 'sp-fall';
  fall.setAttribute('aria-label', 'Waterfall of the spectrum over the last minute');
  const fallScale = el(doc, 'div', 'sp-fall-scale');
  const table = el(doc, 'table', 'sp-figures');
  table.id = 'sp-figures';
  const note = el(doc, 'p', 'hint sp-note');
  root.append(title, info, chartBox, peaks, fallTitle, fall, fallScale, table, note);

  let units = 'monitor';
  let scheme = 'light';
  let last = null;  // the latest spectrum event
  let fresh = false;
  let plot = null;
  let fallDrawn = -1;  // the version of the model's waterfall drawn
  const fallCtx = fall.getContext('2d');

  const gUnits = () => units === 'common';
  const psdUnit = () => (gUnits() ? 'g²/Hz' : '(m/s²)²/Hz');
  const psdScale = () => (gUnits() ? 1 / StandardGravity ** 2 : 1);

  function makePlot() {
    plot?.destroy();
    const dark = scheme === 'dark';
    const grid = {stroke: dark ? '#343b33' : '#d9ddd4', width: 1};
    const axisStyle = {stroke: dark ? '#a9b2a5' : '#5d6659', grid, ticks: grid};
    plot = new uPlot({
      width: Math.max(chartBox.clientWidth, 200),
      height: chartBox.clientWidth < 500 ? 200 : 260,
      legend: {show: true, live: false},
      cursor: {drag: {x: false, y: false}},
      scales: {x: {time: false}, y: {distr: 3}},
      axes: [
        {...axisStyle, label: 'Hz', labelSize: 18, size: 36},
        {...axisStyle, label: psdUnit(), labelSize: 18, size: 62,
          values: (u, vals) => vals.map((v) => (v == null ? '' : v.toExponential(0)))},
      ],
      series: [
        {label: 'Hz'},
        ...axes.map((a) => ({label: a, stroke: AxisColors[a], width: 1.25, points: {show: false}})),
      ],
      hooks: {draw: [labelPeaks]},
    }, [[], [], [], []], chartBox);
  }

  // The dominant frequency of each axis, written by its peak (the strongest
  // peak's first) in elements over the plotting area, laid out so that no two
  // overlap and none covers the axes' tick labels (peak-labels.js).
  const labelLayer = el(doc, 'div', 'sp-labels');
  const labelOf = Object.fromEntries(axes.map((a) => {
    const span = el(doc, 'span', `sp-label ax-${a}`);
    span.dataset.axis = a;
    span.hidden = true;
    labelLayer.append(span);
    return [a, span];
  }));
  function labelPeaks(u) {
    if (labelLayer.parentNode !== u.over) u.over.append(labelLayer);
    const wanted = [];
    if (last) {
      axes.forEach((a, i) => {
        const hz = last.axes[i].dom;
        if (!Number.isFinite(hz) || !standsOut(last.psd[i], hz, last.df)) return;
        const y = u.data[i + 1][Math.round(hz / last.df)];
        if (!(y > 0)) return;
        wanted.push({key: a, text: `${a} ${hz.toFixed(1)} Hz`, power: y, x: u.valToPos(hz, 'x'), y: u.valToPos(y, 'y')});
      });
    }
    wanted.sort((p, q) => q.power - p.power);
    for (const w of wanted) {
      const span = labelOf[w.key];
      if (span.textContent !== w.text) span.textContent = w.text;
      span.hidden = false;
      w.width = span.offsetWidth;
      w.height = span.offsetHeight;
    }
    const placed = new Map(PlacePeakLabels(wanted, {width: u.over.clientWidth, height: u.over.clientHeight})
      .map((p) => [p.key, p]));
    for (const a of axes) {
      const p = placed.get(a);
      labelOf[a].hidden = !p;
      if (p) {
        labelOf[a].style.left = `${p.left}px`;
        labelOf[a].style.top = `${p.top}px`;
      }
    }
  }

  // The model's waterfall, a pixel a bin, when it changed; whether it did.
  function paintWaterfall() {
    const w = view.waterfall;
    if (w.version === fallDrawn || w.bins === 0) return false;
    fallDrawn = w.version;
    if (fall.width !== w.bins || fall.height !== WaterfallRows) {
      fall.width = w.bins;
      fall.height = WaterfallRows;
    }
    const image = fallCtx.createImageData(w.bins, WaterfallRows);
    WaterfallPixels(w, image.data);
    fallCtx.putImageData(image, 0, 0);
    return true;
  }

  function paintFigures(s) {
    const g = gUnits();
    const accel = g ? 'g' : 'm/s²';
    const f = g ? 1 / StandardGravity : 1;
    const d = g ? 4 : 3;
    const head = el(doc, 'tr');
    for (const h of ['', `RMS (${accel})`, `Peak (${accel})`, 'Crest', 'Dominant (Hz)', 'Velocity (mm/s)']) {
      head.append(el(doc, 'th', '', h));
    }
    const rows = [head];
    axes.forEach((a, i) => {
      const x = s.axes[i];
      const tr = el(doc, 'tr');
      tr.dataset.axis = a;
      tr.append(el(doc, 'th', `ax-${a}`, a));
      for (const [text, key] of [
        [fmt(x.rms * f, d), 'rms'], [fmt(x.peak * f, d), 'peak'], [fmt(x.crest, 2), 'crest'],
        [fmt(x.dom, 1), 'dom'], [fmt(x.vel * 1000, 3), 'vel'],
      ]) {
        const td = el(doc, 'td', '', text);
        td.dataset.key = key;
        tr.append(td);
      }
      rows.push(tr);
    });
    table.replaceChildren(...rows);
    const nyquist = s.rate / 2;
    info.textContent = `${fmt(s.rate, 1)} groups/s measured · Nyquist limit ${fmt(nyquist, 1)} Hz · ` +
      `bins ${fmt(s.df, 2)} Hz · last 10 s, Welch, Hann, mean removed`;
    info.dataset.rate = String(s.rate);
    note.textContent = `Velocity: RMS from ${fmt(s.band[0], 0)} to ${fmt(s.band[1], 0)} Hz (0.4 × the rate), ` +
      'narrower than the 10 to 1,000 Hz of machine-vibration standards: the sensor is read at most about ' +
      '1,000 times a second and sees nothing above half its rate.';
    const named = axes.map((a, i) => [a, s.axes[i].dom])
      .filter(([, hz], i) => Number.isFinite(hz) && standsOut(s.psd[i], hz, s.df));
    peaks.textContent = named.length ? `Peaks: ${named.map(([a, hz]) => `${a} ${hz.toFixed(1)} Hz`).join(', ')}` : 'No peak above the noise';
    peaks.dataset.peaks = JSON.stringify(Object.fromEntries(named));
    fallScale.textContent = `0 Hz … ${fmt(nyquist, 0)} Hz · colour: ${WaterfallDecades} decades of ${psdUnit()} below the minute's top`;
  }

  function paintPlot(s) {
    const bins = s.psd[0].length;
    const scale = psdScale();
    const data = [new Float64Array(bins), ...axes.map(() => new Float64Array(bins))];
    for (let k = 0; k < bins; k++) {
      data[0][k] = k * s.df;
      for (let i = 0; i < 3; i++) data[i + 1][k] = Density(s.psd[i][k]) * scale;
    }
    plot.setData(data);
  }

  function take(s) {
    last = s;
    fresh = true;
    requestPaint();
  }
  if (view.spectrum) take(view.spectrum);

  return {
    spectrum: take,
    waterfall: requestPaint,
    paint() {
      const fell = paintWaterfall();
      if (!fresh || !last) return fell;
      fresh = false;
      if (!plot) makePlot();
      paintFigures(last);
      paintPlot(last);
      return true;
    },
    scheme(name) {
      scheme = name;
      if (plot) {
        makePlot();
        fresh = last !== null;
      }
    },
    units(id) {
      units = id;
      if (plot) makePlot();
      fresh = last !== null;
    },
    resize() {
      if (plot && chartBox.clientWidth > 0) {
        plot.setSize({width: chartBox.clientWidth, height: chartBox.clientWidth < 500 ? 200 : 260});
      }
    },
  };
}
