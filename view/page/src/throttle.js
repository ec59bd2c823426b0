// Texts and statistics that would change 50 times a second cannot be read;
// they follow at a slower pace. A throttle says whether something may happen
// now, and if not, asks for a paint once it may.

// due(now) with now in ms (performance.now()): true at most once every `everyMs`;
// when false, `requestPaint` is called once the time has come (one timer at a time).
export function CreateThrottle(everyMs, requestPaint, setTimer = setTimeout) {
  let last = -Infinity;
  let timer = 0;
  return (now) => {
    if (now - last >= everyMs) {
      last = now;
      return true;
    }
    if (!timer) {
      timer = setTimer(() => {
        timer = 0;
        requestPaint();
      }, everyMs - (now - last));
    }
    return false;
  };
}
