// What the plots show of the kept minute: live (the newest `windowSeconds`),
// paused (frozen while the data keeps coming), or zoomed into a time range
// (which pauses them too, until the zoom is reset). Each change returns
// whether the plots must copy their data again, or null if nothing changed.
import {DefaultWindow} from './channels.js';

export function CreateTimeline() {
  return {
    windowSeconds: DefaultWindow,
    paused: false,
    pausedByZoom: false,
    zoom: null,   // {t0, t1} while zoomed
    end: NaN,     // newest time the plots show
    range: null,  // [x0, x1] the plots show
  };
}

// Zooms into t0..t1 (ignored unless t1 > t0).
export function ZoomTo(s, t0, t1) {
  if (!(t1 > t0)) return null;
  s.zoom = {t0, t1};
  if (s.paused) return false;
  s.paused = true;
  s.pausedByZoom = true;
  return true;
}

// Back to the window; live again if only the zoom had paused.
export function ResetZoom(s) {
  if (!s.zoom) return null;
  s.zoom = null;
  if (s.pausedByZoom) {
    s.paused = false;
    s.pausedByZoom = false;
  }
  return false;
}

// A window of `seconds` (the default if not a number): drops the zoom.
export function SetWindow(s, seconds) {
  s.windowSeconds = Number(seconds) || DefaultWindow;
  s.zoom = null;
  if (s.pausedByZoom) s.paused = false;
  s.pausedByZoom = false;
  return true;
}

// Pause or resume; resuming drops the zoom.
export function TogglePause(s) {
  s.paused = !s.paused;
  s.pausedByZoom = false;
  if (!s.paused) s.zoom = null;
  return true;
}

// 'zoomed', 'event' (a stored event shown), 'paused', 'ended' or 'live', as
// the plot state shows it.
export function TimelineState(s, ended, replaying = false) {
  return s.zoom ? 'zoomed' : replaying ? 'event' : s.paused ? 'paused' : ended ? 'ended' : 'live';
}
