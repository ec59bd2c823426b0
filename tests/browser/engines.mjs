// The page in the browser engines beside Chromium, each with the same small
// interface for engines_e2e.mjs:
//   Firefox: Debian's firefox-esr, headless, driven by playwright-core over
//            WebDriver BiDi (its 'moz-firefox' channel; nothing downloaded).
//   WebKit:  Debian's WebKitGTK MiniBrowser, driven over WebDriver classic
//            (HTTP) by Debian's WebKitWebDriver. MiniBrowser has no headless
//            mode, so it draws into a virtual X server of its own (Xvfb).
// Both run in the C.UTF-8 locale; the interface: goto(url),
// evaluate(fn, arg), waitFor(fn, arg, timeoutMs), screenshot(path),
// problems() (what the browser reported: console errors, page errors) and
// close().
import {spawn} from 'node:child_process';
import {once} from 'node:events';
import {existsSync, mkdtempSync, rmSync, writeFileSync} from 'node:fs';
import {createRequire} from 'node:module';
import {createServer} from 'node:net';
import {tmpdir} from 'node:os';
import {join, resolve} from 'node:path';
import {setTimeout as sleep} from 'node:timers/promises';

export const FirefoxPath = '/usr/bin/firefox-esr';
export const WebKitDriverPath = '/usr/bin/WebKitWebDriver';
export const MiniBrowserPath = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
export const XvfbPath = '/usr/bin/Xvfb';
const size = {width: 1280, height: 800};

// The environment of a browser started in the POSIX locale.
function posixEnv(extra = {}) {
  const env = Object.fromEntries(Object.entries(process.env).filter(([k]) => !/^(LANG|LANGUAGE|LC_.*|MPU_SIM_.*|LD_PRELOAD)$/.test(k)));
  return {...env, LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8', ...extra};
}

function missing(path, packages) {
  if (!existsSync(path)) throw new Error(`${path} is missing: scripts/setup ${packages}`);
}

// Firefox ESR headless. Its languages are set to "C" as well: Firefox takes
// them from its own settings rather than the process's locale, and the page
// has to cope with that tag in any engine.
export async function OpenFirefox(opts) {
  missing(FirefoxPath, 'firefox-esr');
  const {firefox} = createRequire(join(resolve(opts['node-modules']), 'noop.js'))('playwright-core');
  const browser = await firefox.launch({
    channel: 'moz-firefox', executablePath: FirefoxPath, headless: true, env: posixEnv(),
    firefoxUserPrefs: {'intl.accept_languages': 'C'},
  });
  const page = await browser.newPage({viewport: size});
  const problems = [];
  page.on('console', (m) => {
    if (m.type() === 'error' || m.type() === 'warning') problems.push(`console ${m.type()}: ${m.text()}`);
  });
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  return {
    name: 'Firefox ' + browser.version(),
    goto: (url) => page.goto(url),
    evaluate: (fn, arg) => page.evaluate(fn, arg),
    waitFor: async (fn, arg, timeoutMs) => (await page.waitForFunction(fn, arg, {timeout: timeoutMs})).jsonValue(),
    // Playwright's screenshot puts a <style> into the page, which the page's
    // Content-Security-Policy refuses and Firefox reports as the page's error:
    // what is reported afterwards is left out.
    screenshot: async (path) => {
      const before = problems.length;
      await page.screenshot({path});
      problems.splice(before);
    },
    problems: () => problems.slice(),
    close: () => browser.close(),
  };
}

function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const {port} = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

function stopProcess(proc) {
  if (proc.exitCode !== null || proc.signalCode !== null) return Promise.resolve();
  proc.kill('SIGTERM');
  return once(proc, 'exit');
}

// A virtual X server on a display number it picks itself; resolves to
// {display, stop}.
async function startXvfb() {
  missing(XvfbPath, 'xvfb');
  const proc = spawn(XvfbPath, ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'],
    {stdio: ['ignore', 'ignore', 'pipe', 'pipe']});
  let stderr = '';
  proc.stderr.setEncoding('utf8');
  proc.stderr.on('data', (c) => { stderr += c; });
  const display = await new Promise((resolveDisplay, reject) => {
    let out = '';
    proc.stdio[3].setEncoding('utf8');
    proc.stdio[3].on('data', (c) => {
      out += c;
      if (out.includes('\n')) resolveDisplay(':' + out.trim());
    });
    proc.on('exit', () => reject(new Error('Xvfb ended: ' + stderr)));
    proc.on('error', reject);
  });
  return {display, stop: () => stopProcess(proc)};
}

// WebKitGTK's MiniBrowser through WebKitWebDriver, on its own X display.
export async function OpenWebKit() {
  missing(WebKitDriverPath, 'webkit2gtk-driver');
  missing(MiniBrowserPath, 'webkit2gtk-driver');
  const profile = mkdtempSync(join(tmpdir(), 'mpu6050-view-webkit-'));
  const xvfb = await startXvfb();
  let driver = null;
  const cleanUp = async () => {
    if (driver) await stopProcess(driver);
    await xvfb.stop();
    rmSync(profile, {recursive: true, force: true});
  };
  try {
    const port = await freePort();
    // The browser's data (its cache, its local storage) in a fresh place.
    driver = spawn(WebKitDriverPath, ['--port=' + port], {
      env: posixEnv({DISPLAY: xvfb.display, HOME: profile, XDG_DATA_HOME: join(profile, 'data'),
        XDG_CACHE_HOME: join(profile, 'cache'), XDG_CONFIG_HOME: join(profile, 'config')}),
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    let driverErr = '';
    driver.stderr.setEncoding('utf8');
    driver.stderr.on('data', (c) => { driverErr += c; });
    const base = `http://127.0.0.1:${port}`;
    const call = async (method, path, body) => {
      const reply = await fetch(base + path, {
        method, headers: {'content-type': 'application/json'}, body: body === undefined ? undefined : JSON.stringify(body),
      });
      const answer = await reply.json();
      if (!reply.ok) throw new Error(`WebDriver ${method} ${path}: ${JSON.stringify(answer.value)}`);
      return answer.value;
    };
    // The driver answers once it listens.
    for (let i = 0; ; i++) {
      if (driver.exitCode !== null) throw new Error('WebKitWebDriver ended: ' + driverErr);
      try {
        if ((await call('GET', '/status')).ready) break;
      } catch (e) {
        if (i > 100) throw new Error('WebKitWebDriver does not answer: ' + e.message + driverErr);
      }
      await sleep(100);
    }
    const session = await call('POST', '/session', {capabilities: {alwaysMatch: {
      'webkitgtk:browserOptions': {binary: MiniBrowserPath, args: ['--automation']},
    }}});
    const at = `/session/${session.sessionId}`;
    await call('POST', at + '/window/rect', {x: 0, y: 0, ...size});
    // fn's source, called with arg (JSON) in the page; its result as JSON.
    const evaluate = (fn, arg) => call('POST', at + '/execute/sync', {
      script: `return (${fn.toString()})(arguments[0]);`, args: [arg === undefined ? null : arg],
    });
    return {
      name: `WebKitGTK ${session.capabilities.browserVersion}`,
      goto: (url) => call('POST', at + '/url', {url}),
      evaluate,
      waitFor: async (fn, arg, timeoutMs) => {
        const end = Date.now() + timeoutMs;
        for (;;) {
          const value = await evaluate(fn, arg);
          if (value) return value;
          if (Date.now() > end) throw new Error(`not within ${timeoutMs} ms: ${fn.toString()}`);
          await sleep(100);
        }
      },
      screenshot: async (path) => writeFileSync(path, Buffer.from(await call('GET', at + '/screenshot'), 'base64')),
      // WebDriver classic does not pass the console on: the page's own
      // record of its errors (window.__view.errors) is what there is.
      problems: () => [],
      close: async () => {
        await call('DELETE', at).catch(() => {});
        await cleanUp();
      },
    };
  } catch (e) {
    await cleanUp();
    throw e;
  }
}
