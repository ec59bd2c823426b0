// What the browser test and the page benchmark share: their command line, the
// monitor on the simulated sensor piped into mpu6050-view (natively, under a
// sanitizer runtime or under qemu-user), and Debian's Chromium, headless with
// software WebGL, driven by playwright-core from the page's node_modules.
// Node 18 or later; nothing here downloads a browser.
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import {once} from 'node:events';
import {existsSync, mkdirSync, mkdtempSync, rmSync} from 'node:fs';
import {createRequire} from 'node:module';
import {tmpdir} from 'node:os';
import {join, resolve} from 'node:path';
import {parseArgs} from 'node:util';

export const ChromiumPath = '/usr/bin/chromium';
const chromiumArgs = [
  '--headless', '--no-sandbox', '--enable-unsafe-swiftshader', '--disable-gpu', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];
// Chromium's own complaint about reading back the software-drawn canvas, not the page's.
const browserNoise = /GPU stall due to ReadPixels/;
export const Viewport = {width: 1280, height: 800};

// --monitor BIN --sim LIB --view BIN --node-modules DIR [--preload-first LIB] [--launcher ARG ...]
// plus the caller's own options (parseArgs' `options` form).
export function ParseCommandLine(extra = {}) {
  const {values} = parseArgs({
    options: {
      monitor: {type: 'string'}, sim: {type: 'string'}, view: {type: 'string'}, 'node-modules': {type: 'string'},
      'preload-first': {type: 'string', multiple: true, default: []},
      launcher: {type: 'string', multiple: true, default: []},
      ...extra,
    },
  });
  for (const name of ['monitor', 'sim', 'view', 'node-modules']) {
    if (!values[name]) throw new Error(`--${name} is required`);
  }
  values.launcher = values.launcher.filter((w) => w !== '');
  values['preload-first'] = values['preload-first'].filter((w) => w !== '');
  return values;
}

// The caller's environment without simulator, preload or sanitizer settings.
function cleanEnv() {
  return Object.fromEntries(Object.entries(process.env)
    .filter(([k]) => !/^(MPU_SIM_|LD_PRELOAD|ASAN_|UBSAN_)/.test(k)));
}

function exited(proc) {
  return proc.exitCode !== null || proc.signalCode !== null;
}

async function waitExit(proc) {
  if (!exited(proc)) await once(proc, 'exit');
  return proc.exitCode ?? proc.signalCode;
}

// mpu6050-view on a free loopback port (or `listen`, e.g. the port of a view
// that ended), reading a pipe; `stdout` receives its --tee copy when given (a
// file descriptor); `args`: more of its options. Resolves once it printed its URL.
export async function StartView(opts, {tee = null, listen = '127.0.0.1:0', args: more = []} = {}) {
  const args = ['--listen', listen, ...(tee === null ? [] : ['--tee']), ...more];
  const [program, ...rest] = [...opts.launcher, opts.view, ...args];
  const proc = spawn(program, rest, {env: cleanEnv(), stdio: ['pipe', tee ?? 'ignore', 'pipe']});
  let stderr = '';
  proc.stderr.setEncoding('utf8');
  const url = await new Promise((resolve, reject) => {
    proc.stderr.on('data', (chunk) => {
      stderr += chunk;
      const m = /^view: (http:\/\/127\.0\.0\.1:\d+\/)\n/.exec(stderr);
      if (m) resolve(m[1]);
    });
    proc.on('exit', () => reject(new Error('mpu6050-view ended before it listened: ' + stderr)));
    proc.on('error', reject);
  });
  return {
    proc, url,
    stderr: () => stderr,
    // SIGTERM; resolves to its exit status (or signal name).
    stop: async () => {
      if (!exited(proc)) proc.kill('SIGTERM');
      return waitExit(proc);
    },
  };
}

// The monitor on the simulated sensor (sim: {MOTION: 'wobble:25,4', ...}, the
// MPU_SIM_ names without their prefix) writing into the view's input, which
// from then on only the monitor holds: its end is the end of the input.
export function StartMonitor(opts, view, sim) {
  const env = cleanEnv();
  for (const [k, v] of Object.entries(sim)) env['MPU_SIM_' + k] = String(v);
  const preload = [...opts['preload-first'], opts.sim].join(':');
  // Under an emulator the preload is the emulator's -E, not the host's.
  if (!opts.launcher.length) env.LD_PRELOAD = preload;
  const [program, ...rest] = opts.launcher.length
    ? [...opts.launcher, '-E', 'LD_PRELOAD=' + preload, opts.monitor] : [opts.monitor];
  const proc = spawn(program, rest, {env, stdio: ['ignore', view.proc.stdin, 'pipe']});
  view.proc.stdin.destroy();
  let stderr = '';
  proc.stderr.setEncoding('utf8');
  proc.stderr.on('data', (chunk) => { stderr += chunk; });
  return {
    proc,
    stderr: () => stderr,
    // Resolves to the exit status (or signal name) once it ended.
    done: () => waitExit(proc),
    stop: async () => {
      if (!exited(proc)) proc.kill('SIGKILL');
      return waitExit(proc);
    },
  };
}

// Chromium with a fresh profile and one page of the given viewport. Console
// errors and warnings (but Chromium's own noise) and uncaught page errors
// are collected in `problems`.
export async function OpenBrowser(opts) {
  if (!existsSync(ChromiumPath)) {
    throw new Error(`${ChromiumPath} is missing: scripts/setup chromium fonts-dejavu-core`);
  }
  const {chromium} = createRequire(join(resolve(opts['node-modules']), 'noop.js'))('playwright-core');
  const profile = mkdtempSync(join(tmpdir(), 'mpu6050-view-chromium-'));
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: ChromiumPath, headless: true, args: chromiumArgs, viewport: Viewport,
    });
  } catch (e) {
    rmSync(profile, {recursive: true, force: true});
    throw e;
  }
  const page = context.pages()[0] ?? await context.newPage();
  const problems = [];
  page.on('console', (m) => {
    if ((m.type() === 'error' || m.type() === 'warning') && !browserNoise.test(m.text())) {
      problems.push(`console ${m.type()}: ${m.text()}`);
    }
  });
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  return {
    context, page, problems,
    close: async () => {
      await context.close();
      rmSync(profile, {recursive: true, force: true});
    },
  };
}

// The end of a run that passed: the browser closed, then the monitor and the
// view stopped, the view with status 0.
export async function StopInOrder(browser, monitor, view) {
  await browser.close();
  await monitor.stop();
  assert.equal(await view.stop(), 0, 'mpu6050-view ends cleanly on SIGTERM: ' + view.stderr());
}

// After a test that failed part way: closes the browser and stops the
// monitor and the view, whichever of them are still open (null for one
// already closed), quietly.
export async function CloseLeftOpen(browser, monitor, view) {
  if (browser) await browser.close().catch(() => {});
  if (monitor) await monitor.stop();
  if (view) await view.stop();
}

// Screenshots to look at, in dir: the page (or the element `locator`) in the
// light and dark themes at the desktop size and a phone's, as PREFIX.png,
// PREFIX-dark.png, PREFIX-phone-dark.png and PREFIX-phone.png, each after
// `settle` ms; the theme and size are as before at the end.
export async function ShootThemes(page, dir, prefix, {locator = null, settle = 500} = {}) {
  mkdirSync(dir, {recursive: true});
  const shoot = async (suffix) => {
    await page.waitForTimeout(settle);
    const path = join(dir, `${prefix}${suffix}.png`);
    await (locator ? page.locator(locator) : page).screenshot({path});
    console.log('screenshot: ' + path);
  };
  await shoot('');
  await page.click('#theme');
  await shoot('-dark');
  await page.setViewportSize({width: 390, height: 844});
  await shoot('-phone-dark');
  await page.click('#theme');
  await shoot('-phone');
  await page.setViewportSize(Viewport);
}
