// The connection to /events: parses each message and tells the connection state
// ('connecting', 'live', 'reconnecting'). The server sends something at least once
// a second, so a connection silent for longer than staleMs is dropped and opened again.

const staleMs = 5000;
const reopenMs = 1000;

// onMessage(object) for each JSON message, onState(state) on each change;
// named: {event: fn(object)} for the server's named events ("spectrum").
// Returns a handle for CloseStream.
export function OpenStream(url, onMessage, onState, named = {}) {
  const s = {source: null, state: '', lastHeard: 0, timer: 0, reopen: 0, badMessages: 0};

  const setState = (state) => {
    if (s.state !== state) {
      s.state = state;
      onState(state);
    }
  };

  const open = () => {
    s.reopen = 0;
    s.lastHeard = Date.now();
    const source = new EventSource(url);
    s.source = source;
    source.onopen = () => {
      s.lastHeard = Date.now();
      setState('live');
    };
    source.onmessage = (event) => {
      s.lastHeard = Date.now();
      setState('live');
      let message;
      try {
        message = JSON.parse(event.data);
      } catch {
        s.badMessages++;
        return;
      }
      if (message !== null && typeof message === 'object') onMessage(message);
      else s.badMessages++;
    };
    for (const [name, fn] of Object.entries(named)) {
      source.addEventListener(name, (event) => {
        try {
          fn(JSON.parse(event.data));
        } catch {
          s.badMessages++;
        }
      });
    }
    source.onerror = () => {
      if (source !== s.source) return;
      setState('reconnecting');
      // The browser retries by itself unless the server answered with an error.
      if (source.readyState === EventSource.CLOSED) reopenLater();
    };
  };

  const reopenLater = () => {
    if (s.source) s.source.close();
    s.source = null;
    if (!s.reopen) s.reopen = setTimeout(open, reopenMs);
  };

  s.timer = setInterval(() => {
    if (s.source && Date.now() - s.lastHeard > staleMs) {
      setState('reconnecting');
      reopenLater();
    }
  }, 1000);

  setState('connecting');
  open();
  return s;
}

export function CloseStream(s) {
  clearInterval(s.timer);
  clearTimeout(s.reopen);
  if (s.source) s.source.close();
  s.source = null;
}
