// Finding a time among ordered times (the history's ring, the plots' copy).

// The first of the positions 0..n-1, whose times timeAt(p) never go down, with
// a time at or after x (after x when `after`: the end of a window, its last
// bucket included; Unix seconds leave no room for an epsilon, 1e-9 s is below
// their resolution). n when there is none.
export function FirstAtOrAfter(n, timeAt, x, after = false) {
  let a = 0;
  let b = n;
  while (a < b) {
    const m = (a + b) >> 1;
    const t = timeAt(m);
    if (t < x || (after && t === x)) a = m + 1; else b = m;
  }
  return a;
}
