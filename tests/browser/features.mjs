// The page's user features, checked in the browser test's page once the
// scripted input has ended (see page_e2e.mjs): readings on and off, the
// statistics against the recording's rows, units, keyboard and touch panning, the
// picture download, dark colours, the wide and phone layouts (with screenshots),
// and, across a restart of the view on a turning sensor, the previous run
// kept beside the new one and yaw drawn without a stroke at its wraps.
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import {join} from 'node:path';
import {Viewport} from './session.mjs';

const channelKeys = ['temp_c', 'accel_x', 'accel_y', 'accel_z', 'gyro_x', 'gyro_y', 'gyro_z', 'roll', 'pitch', 'yaw'];

async function shown(page, plot) {
  return page.evaluate((id) => window.__view.plots[id].series.filter((_, i) => i > 0 && i % 2 === 0).map((s) => s.show), plot);
}

// Click a key to hide and show it again; double-click to show it alone and all again.
export async function CheckSeriesToggles(page) {
  const key = (channel) => page.locator(`#plot-accel .key[data-channel="${channel}"]`);
  await key('accel_x').click();
  assert.deepEqual(await shown(page, 'accel'), [false, true, true], 'a click hides a reading');
  assert.equal(await key('accel_x').getAttribute('aria-pressed'), 'false');
  await key('accel_x').click();
  assert.deepEqual(await shown(page, 'accel'), [true, true, true], 'a second click shows it again');
  await key('accel_y').dblclick();
  assert.deepEqual(await shown(page, 'accel'), [false, true, false], 'a double-click shows a reading alone');
  await key('accel_y').dblclick();
  assert.deepEqual(await shown(page, 'accel'), [true, true, true], 'and again shows all');
}

// The statistics the page shows (over the window and over a zoomed range)
// against a direct computation over the rows of /record.csv in the same buckets.
export async function CheckStatistics(page) {
  const csv = await page.evaluate(async () => {
    const r = await fetch('record.csv');
    return {text: await r.text(), disposition: r.headers.get('content-disposition')};
  });
  const lines = csv.text.trim().split('\n');
  assert.equal(lines[0], 'tick,' + channelKeys.join(','));
  const rows = lines.slice(1).map((l) => l.split(',').slice(1).map(Number));

  const link = await page.evaluate(() => {
    const a = document.getElementById('download');
    return {text: a.textContent, name: a.getAttribute('download')};
  });
  assert.ok(link.text.includes(link.name), `the link names its file: ${link.text}`);
  assert.ok(csv.disposition.includes(`filename="${link.name}"`), `the server names it alike: ${csv.disposition}`);

  const compare = async (label) => {
    await page.waitForTimeout(250);  // the statistics follow at 10 Hz
    const ws = await page.evaluate(() => window.__view.windowStats);
    assert.ok(ws && ws.first >= 0 && ws.last >= ws.first, label + ': buckets in view');
    const span = rows.slice(10 * ws.first, 10 * ws.last + 10);  // bucket k holds groups 10k..10k+9
    channelKeys.forEach((name, c) => {
      const v = span.map((r) => r[c]).filter(Number.isFinite);
      const mean = v.reduce((a, x) => a + x, 0) / v.length;
      const rms = Math.sqrt(v.reduce((a, x) => a + x * x, 0) / v.length);
      const got = ws.channels[c];
      const at = `${label}, ${name}`;
      assert.equal(got.count, v.length, at + ': samples');
      assert.ok(got.min === Math.min(...v), `${at}: min ${got.min}`);  // -0 and 0 alike ("-0.00" is printed)
      assert.ok(got.max === Math.max(...v), `${at}: max ${got.max}`);
      assert.ok(Math.abs(got.mean - mean) <= 1e-6 * (1 + Math.abs(mean)), `${at}: mean ${got.mean}, rows ${mean}`);
      assert.ok(Math.abs(got.rms - rms) <= 1e-6 * (1 + rms), `${at}: RMS ${got.rms}, rows ${rms}`);
    });
    // The table shows them.
    const cells = await page.evaluate(() => Array.from(document.querySelectorAll('#plot-accel .stats tbody tr'))
      .map((tr) => Array.from(tr.cells).slice(1).map((td) => td.textContent)));
    const a = ws.channels[1];
    assert.deepEqual(cells[0], [a.min, a.max, a.mean, a.rms, a.p2p].map((x) => x.toFixed(3)), label + ': the table');
    return ws;
  };
  await page.selectOption('#window', '60');
  const whole = await compare('the 60 s window');
  assert.equal(whole.first, 0, 'the window holds every bucket');
  // Zoomed into the middle of the data by a drag across the acceleration plot.
  const box = await page.locator('#plot-accel .u-over').boundingBox();
  const [x0, x1] = await page.evaluate(() => {
    const u = window.__view.plots.accel;
    const t = u.data[0];
    return [0.3, 0.6].map((f) => u.valToPos(t[Math.floor(f * t.length)], 'x'));
  });
  const cardTop = () => page.evaluate(() => document.getElementById('plot-accel').getBoundingClientRect().top);
  const topBefore = await cardTop();
  await page.mouse.move(box.x + x0, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + x1, box.y + box.height / 2, {steps: 4});
  await page.mouse.up();
  await page.waitForSelector('#plot-state[data-state="zoomed"]');
  assert.equal(await cardTop(), topBefore, 'the plots stay where they were when zoomed');
  const zoomed = await compare('a zoomed range');
  assert.ok(zoomed.first > 0 && zoomed.last < whole.last, `a part of the buckets: ${zoomed.first}..${zoomed.last}`);

  // The keyboard pans the zoomed range back; Escape returns to the window.
  await page.focus('#plot-accel .chart');
  await page.keyboard.press('ArrowLeft');
  const panned = await page.evaluate(() => window.__view.state.zoom);
  assert.ok(panned.t0 < zoomed.t0 && Math.abs((panned.t1 - panned.t0) - (zoomed.t1 - zoomed.t0)) < 1e-6, 'ArrowLeft pans back');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#plot-state[data-state="ended"]');
  await page.selectOption('#window', '10');
}

// Touch: two fingers spread apart zoom in about their middle; one finger
// dragged sideways then pans back through the kept data.
export async function CheckTouch(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Emulation.setTouchEmulationEnabled', {enabled: true, maxTouchPoints: 2});
  const box = await page.locator('#plot-rate .u-over').boundingBox();
  const y = box.y + box.height / 2;
  const at = (f) => box.x + f * box.width;
  const touch = (type, points) => cdp.send('Input.dispatchTouchEvent',
    {type, touchPoints: points.map((x, id) => ({x, y, id}))});
  const before = await page.evaluate(() => window.__view.state.range);
  // Spread from a fifth of the width to all of it about the data near the newest end.
  await touch('touchStart', [at(0.75), at(0.85)]);
  for (const f of [0.05, 0.1, 0.15, 0.2]) await touch('touchMove', [at(0.75 - 0.75 * f), at(0.85 + 0.75 * f)]);
  await touch('touchEnd', []);
  // The browser hands moves to the page with its next frame, which on a busy
  // machine comes after the touch has ended: the zoom is awaited, not read.
  // zoomOnce(key, bound): the zoom once its span ('span') is below the bound
  // or its t0 ('t0') above it; null if that does not come in 5 s.
  const zoomOnce = (key, bound) => page.waitForFunction(([k, b]) => {
    const z = window.__view.state.zoom;
    if (!z) return null;
    return (k === 'span' ? z.t1 - z.t0 < b : z.t0 > b) ? z : null;
  }, [key, bound], {timeout: 5000}).then((h) => h.jsonValue(), () => null);
  const span = (r) => r.t1 - r.t0;
  const pinched = await zoomOnce('span', 0.4 * (before[1] - before[0]));
  assert.ok(pinched, 'a pinch zooms in');
  // A finger moved to the left brings later times into view.
  await touch('touchStart', [at(0.7)]);
  for (const f of [0.65, 0.6, 0.55, 0.5]) await touch('touchMove', [at(f)]);
  await touch('touchEnd', []);
  const dragged = await zoomOnce('t0', pinched.t0 + 0.1 * span(pinched));
  assert.ok(dragged, `a sideways drag pans from ${pinched.t0}`);
  await cdp.send('Emulation.setTouchEmulationEnabled', {enabled: false});
  await cdp.detach();
  await page.click('#zoom-reset');
}

// g and °/s beside the monitor's units, display only.
export async function CheckUnits(page) {
  const accelZ = () => page.evaluate(() => {
    const e = document.getElementById('v-accel_z');
    return {text: e.textContent, raw: e.dataset.text, unit: document.querySelector('#plot-accel .unit').textContent};
  });
  const before = await accelZ();
  await page.selectOption('#units', 'common');
  await page.waitForFunction(() => document.getElementById('v-accel_z').textContent.endsWith(' g'));
  const after = await accelZ();
  assert.equal(after.raw, before.raw, 'the exact text stays the monitor\'s');
  assert.equal(after.unit, '(g)');
  assert.ok(Math.abs(parseFloat(after.text) - parseFloat(before.raw) / 9.80665) < 1e-4, `${after.text} for ${before.raw} m/s²`);
  await page.selectOption('#units', 'monitor');
  await page.waitForFunction(() => document.getElementById('v-accel_z').textContent.endsWith(' m/s²'));
}

// One click saves the plots as a PNG named after the board's host and the time.
export async function CheckPicture(page) {
  const host = await page.evaluate(() => window.__view.host);
  assert.match(host, /^[A-Za-z0-9._-]+$/, 'the server names its host');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-picture')]);
  const name = download.suggestedFilename();
  assert.match(name, new RegExp(`^${host.replace(/\./g, '\\.')}-plots-\\d{8}-\\d{6}\\.png$`));
  const png = readFileSync(await download.path());
  assert.equal(png.subarray(1, 4).toString(), 'PNG');
  assert.ok(png.readUInt32BE(16) > 300 && png.readUInt32BE(20) > 300, 'a picture of some size');
}

// Relative luminance of a CSS rgb() colour.
function luminance(css) {
  const [r, g, b] = css.match(/\d+(\.\d+)?/g).slice(0, 3).map((v) => {
    const s = Number(v) / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

// Texts against their card: WCAG AA, 4.5:1.
async function checkContrast(page, label) {
  const pairs = await page.evaluate(() => {
    const selectors = ['h1', '.values .v', '.values .row-name', '.values .col', '.health dt', '.hint', '.stats td',
      '.stats thead th', '.key-name', '.plot-state', '#h-conn', '#download', '.plot-head .unit'];
    return selectors.map((sel) => {
      const e = document.querySelector(sel);
      let bg = e;
      while (bg && getComputedStyle(bg).backgroundColor.match(/rgba\(.*, 0\)|transparent/)) bg = bg.parentElement;
      return [sel, getComputedStyle(e).color, getComputedStyle(bg || document.body).backgroundColor];
    });
  });
  for (const [sel, fg, bg] of pairs) {
    const [a, b] = [luminance(fg), luminance(bg)].sort((x, y) => y - x);
    const ratio = (a + 0.05) / (b + 0.05);
    assert.ok(ratio >= 4.5, `${label}: ${sel} ${fg} on ${bg} is ${ratio.toFixed(2)}:1`);
  }
}

// The system's dark scheme is followed, a toggle overrides it and is remembered;
// light and dark screenshots.
export async function CheckSchemes(page, artifacts) {
  await checkContrast(page, 'light');
  if (artifacts) await page.screenshot({path: join(artifacts, 'view.png')});
  await page.emulateMedia({colorScheme: 'dark'});
  await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
  const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  assert.ok(luminance(background) < 0.02, `a dark background: ${background}`);
  await checkContrast(page, 'dark');
  await page.waitForTimeout(300);
  if (artifacts) await page.screenshot({path: join(artifacts, 'view-dark.png')});
  await page.click('#theme');
  await page.waitForFunction(() => document.documentElement.dataset.theme === 'light');
  assert.equal(await page.evaluate(() => localStorage.getItem('mpu6050-view.scheme')), 'light', 'the choice is remembered');
  await page.evaluate(() => localStorage.removeItem('mpu6050-view.scheme'));
  await page.emulateMedia({colorScheme: 'light'});
}

// A wide screen's height goes to the plots.
export async function CheckWide(page) {
  await page.setViewportSize({width: 1920, height: 1080});
  await page.waitForTimeout(400);
  const bottom = await page.evaluate(() => document.getElementById('plot-temp').getBoundingClientRect().bottom);
  assert.ok(bottom > 1000 && bottom <= 1080, `1920x1080: the plots end at ${bottom} px`);
  await page.setViewportSize(Viewport);
}

// A phone upright and sideways: the latest values and a whole plot in view
// without scrolling sideways, the values not cut and under their headers, the
// left column's cards close together; screenshots of both.
export async function CheckPhone(page, artifacts) {
  for (const [name, size] of [['view-phone.png', {width: 390, height: 844}], ['view-landscape.png', {width: 844, height: 390}]]) {
    await page.setViewportSize(size);
    await page.waitForTimeout(400);
    const layout = await page.evaluate(() => {
      const box = (sel) => document.querySelector(sel).getBoundingClientRect().toJSON();
      return {
        values: box('.values'), chart: box('#plot-accel .chart'), page: document.documentElement.scrollWidth,
        cut: Array.from(document.querySelectorAll('.values .v')).filter((e) => e.scrollWidth > e.clientWidth).map((e) => e.id),
      };
    });
    if (artifacts) await page.screenshot({path: join(artifacts, name)});
    assert.ok(layout.page <= size.width, `${name}: no sideways scrolling (${layout.page} px)`);
    assert.deepEqual(layout.cut, [], `${name}: values shown whole`);
    if (size.width > size.height) {
      assert.ok(layout.values.bottom <= size.height, `${name}: the values in view (${layout.values.bottom})`);
      assert.ok(layout.chart.bottom <= size.height && layout.chart.right <= size.width, `${name}: a plot in view`);
    }
    await checkValueHeaders(page, name);
    if (size.width > size.height) await checkLeftColumn(page, name);
  }
  await page.setViewportSize(Viewport);
}

// The latest values' x, y, z and roll, pitch, yaw headers: shown, each above
// the first value of its column and over it, and clear of every number.
async function checkValueHeaders(page, name) {
  const {headers, values} = await page.evaluate(() => {
    const box = (e) => {
      const r = e.getBoundingClientRect();
      return {text: e.textContent, left: r.left, right: r.right, top: r.top, bottom: r.bottom,
        shown: r.width > 0 && r.height > 0 && getComputedStyle(e).visibility === 'visible'};
    };
    return {
      headers: Array.from(document.querySelectorAll('.values .col'), box),
      values: Array.from(document.querySelectorAll('.values .v'), (e) => ({id: e.id, ...box(e)})),
    };
  });
  const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  assert.deepEqual(headers.map((h) => h.text), ['x', 'y', 'z', 'roll', 'pitch', 'yaw']);
  for (const h of headers) {
    assert.ok(h.shown, `${name}: the header ${h.text} is shown`);
    for (const v of values) assert.ok(!overlap(h, v), `${name}: the header ${h.text} overlaps ${v.id}`);
  }
  // The first value under each header: acceleration's for x, y, z; the attitude's for roll, pitch, yaw.
  const under = ['v-accel_x', 'v-accel_y', 'v-accel_z', 'v-roll', 'v-pitch', 'v-yaw'];
  headers.forEach((h, i) => {
    const v = values.find((x) => x.id === under[i]);
    assert.ok(h.bottom <= v.top && v.top - h.bottom < 40, `${name}: ${h.text} just above ${v.id} (${h.bottom}, ${v.top})`);
    assert.ok(h.left < v.right && v.left < h.right, `${name}: ${h.text} over ${v.id}`);
  });
}

// The left column's cards (values, board, input) follow one another at the
// layout's gap, however tall the plots beside them are.
async function checkLeftColumn(page, name) {
  const gaps = await page.evaluate(() => {
    const boxes = ['.values-card', '.board-card', '.health-card'].map((s) => document.querySelector(s).getBoundingClientRect());
    const column = boxes.filter((b) => Math.abs(b.left - boxes[0].left) < 1).sort((a, b) => a.top - b.top);
    return column.slice(1).map((b, i) => b.top - column[i].bottom);
  });
  for (const gap of gaps) assert.ok(gap >= 0 && gap <= 16, `${name}: cards ${gap} px apart in the left column`);
}

// Where the drawn yaw jumps from one end of the axis to the other: at most a
// short piece of trace in the pixel columns of each wrap, never a stroke across.
export async function CheckYawWraps(page) {
  return page.evaluate(() => {
    const u = window.__view.plots.attitude;
    const [t, , , , , lo, hi] = u.data;
    const {left, top, width, height} = u.bbox;
    const wraps = [];
    for (let i = 1; i < t.length; i++) {
      const m0 = (lo[i - 1] + hi[i - 1]) / 2;
      const m1 = (lo[i] + hi[i]) / 2;
      if ((Math.abs(m1 - m0) > 180 || hi[i] - lo[i] > 180) && t[i] >= u.scales.x.min && t[i] <= u.scales.x.max) {
        wraps.push(Math.round(u.valToPos(t[i], 'x', true)));
      }
    }
    const image = u.ctx.getImageData(left, top, width, height).data;
    const [yr, yg, yb] = [0x35, 0x69, 0xd4];  // the yaw's stroke
    let tallest = 0;
    for (const x of wraps) {
      for (let col = x - 2; col <= x + 2; col++) {
        let n = 0;
        for (let row = 0; row < height; row++) {
          const k = 4 * (row * width + (col - left));
          if (Math.abs(image[k] - yr) + Math.abs(image[k + 1] - yg) + Math.abs(image[k + 2] - yb) < 90) n++;
        }
        tallest = Math.max(tallest, n / height);
      }
    }
    return {wraps: wraps.length, tallest, y: [u.scales.y.min, u.scales.y.max]};
  });
}
