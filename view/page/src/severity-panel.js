// The vibration's severity on the vibration panel: each axis' ISO 10816-1
// zone for the machine's class (--machine-class; the stream's "zone") and
// its last trend interval against the baseline (--trends; "baseline").
// Made after the vibration panel, into its card; shown once either comes.
const letters = ['', 'A', 'B', 'C', 'D'];
const axes = ['x', 'y', 'z'];

export function CreateSeverityPanel({doc}) {
  const card = doc.getElementById('spectrum');
  const line = doc.createElement('p');
  line.id = 'sp-severity';
  line.className = 'sp-severity';
  line.hidden = true;
  card.insertBefore(line, card.children[1] || null);
  let text = '';
  let zones = '';
  return {
    take(m) {
      const parts = [];
      if (m.zone) {
        parts.push(`Zone (ISO 10816-1, class ${m.zone.class}): ` +
          axes.map((a) => `${a} ${letters[m.zone[a]] || '–'}`).join(', ') +
          ' (on the view\'s band, 10 Hz to 0.4 times the rate: narrower than the standard\'s 10 to 1,000 Hz)');
        zones = axes.map((a) => m.zone[a] || 0).join(',');
      }
      if (m.baseline) {
        const ratios = m.baseline.ratio.map((r, i) => `${axes[i]} ${r === null ? '–' : `${r.toFixed(2)}×`}`);
        parts.push(m.baseline.learned >= 30 ? `Against the baseline: ${ratios.join(', ')}`
          : `Baseline: learning (${m.baseline.learned} of 30 intervals)`);
      }
      const next = parts.join('. ');
      if (next !== text) {
        text = next;
        line.textContent = text;
        line.hidden = text === '';
        line.dataset.zones = zones;
      }
    },
    paint() {
      return false;
    },
  };
}
