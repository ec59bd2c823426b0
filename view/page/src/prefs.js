// The user's choices (colour scheme, units, statistics, unwrapped yaw), kept
// in the browser's localStorage under "mpu6050-view.<name>". Storage may be
// off (a private window, a policy): then a choice lasts as long as the page.

const prefix = 'mpu6050-view.';

function browserStorage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;  // reading localStorage itself throws where storage is blocked
  }
}

// The remembered value of `name` if it is one of `choices`, else `fallback`.
export function Recall(name, choices, fallback, storage = browserStorage()) {
  try {
    const v = storage ? storage.getItem(prefix + name) : null;
    return choices.includes(v) ? v : fallback;
  } catch {
    return fallback;
  }
}

export function Remember(name, value, storage = browserStorage()) {
  try {
    if (storage) storage.setItem(prefix + name, value);
  } catch {
    // storage full or off: the choice lasts as long as the page
  }
}
