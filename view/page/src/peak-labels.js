// Where the vibration chart's peak labels go: each over its peak, inside the
// plotting area (the axes' tick labels lie outside it, so a label never covers
// them), and clear of the labels placed before it. A label that would overlap
// one is moved above or below it, as near to its own place as it can be; one
// for which there is no room is left out (the line under the chart names every
// peak).

// labels: [{key, width, height, x, y}] in order of precedence, x the peak's
// position and y its top, in CSS pixels of the plotting area; area: {width,
// height}; gap: the room between a peak and its label, and between labels.
// Returns [{key, left, top, width, height}] for the labels placed.
export function PlacePeakLabels(labels, area, gap = 2) {
  const placed = [];
  const overlaps = (a, b) => a.left < b.left + b.width && b.left < a.left + a.width
    && a.top < b.top + b.height && b.top < a.top + a.height;
  for (const label of labels) {
    const {width, height} = label;
    if (!(width > 0 && height > 0) || width > area.width || height > area.height) continue;
    if (!Number.isFinite(label.x) || !Number.isFinite(label.y)) continue;
    const left = Math.min(Math.max(label.x - width / 2, 0), area.width - width);
    const wanted = label.y - gap - height;
    const within = (top) => Math.min(Math.max(top, 0), area.height - height);
    // Its own place, then just above or just below each label already placed.
    const tops = [within(wanted)];
    for (const p of placed) tops.push(within(p.top - gap - height), within(p.top + p.height + gap));
    tops.sort((a, b) => Math.abs(a - wanted) - Math.abs(b - wanted));
    const top = tops.find((t) => placed.every((p) => !overlaps({left, top: t, width, height}, p)));
    if (top === undefined) continue;
    placed.push({key: label.key, left, top, width, height});
  }
  return placed;
}
