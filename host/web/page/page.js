// The page around the show. What it is made of, by concern:
//
//   loader.js        (a classic script in index.html) the page's line and the
//                    loading of its files, any failure one line
//   start-screen.js  "Loading…", the progress, and the gesture that starts
//                    the show (and its sound)
//   show-runner.js   the show's module, its sound output and its picture, in
//                    the show's worker (show-worker.js) wherever a worker can
//                    draw into the canvas, else on this thread
//   presenter.js     the drawing, by WebGL or the 2D canvas
//   screen.js        the picture's place, fullscreen
//   keys.js          which key presses are the show's keystroke
//   sound.js         the AudioContext and its worklet, kept going
//   console.js       text mode, after the show
//   music.js         the song file or the module, fetched and handed over, and
//                    the options the programs are made with
//   capture.js       capture mode, ?capture=N&from=F
//
// index.html gives the page its first words ("Loading…"), and its loader
// (loader.js, run before this) starts window.trilldax: the page's line (say,
// fail) and the loading of its files (load: any that cannot load is one line
// naming it).
//
// Normal mode: the page fetches the show's program and its music, with their
// progress on the start screen, and a click, a tap or a key (from the first
// moment on: one made while it loads starts the show once it is ready) starts
// the audio and then the show. From then on every keystroke (keys.js) is the
// show's, and any of them, or a tap on the picture, ends it; the console
// shows the show's last lines.
//
// Everything the page knows is in window.trilldax (state, line, console,
// status, presenter), so a test or a curious reader can look. The figures
// (the presents, their times and the refreshes they fell in, the work of
// each frame, the sound's counts) are kept only with ?figures, for the tests
// and the benchmark. ?record=S (S whole seconds, 1 to 300) keeps the first S
// seconds of the mixed sound in trilldax.recordedSound. ?renderer=webgl
// takes WebGL even where it is drawn in software, ?renderer=2d never takes it.
import { showConsole } from './console.js';
import { isKeystroke } from './keys.js';
import { fetchMusic } from './music.js';
import { webglFits } from './presenter.js';
import { fullscreenControl, place, toggleFullscreen } from './screen.js';
import { pageSound } from './sound.js';
import { startScreen } from './start-screen.js';

const maxRecordSeconds = 300;
const el = (id) => document.getElementById(id);
const params = new URLSearchParams(location.search);
let screen = el('screen');
const consolePanel = el('console');
const start = el('start');

const page = Object.assign(window.trilldax, {
  // state: loading, ready, running, ended, done, failed; line: the one line
  // the page says, if any (loader.js's)
  console: [],            // the show's console lines, as printed
  status: null,           // the show's exit status
  presenter: null,        // how the picture is drawn: 'webgl' or '2d'
  thread: null,           // where the show runs: 'worker' or 'main'
  frames: new Map(),      // capture mode
  recordedSound: null,
});
page.ran();
const { say, fail } = page;

function unsay(text) {
  if (page.line === text) say('');
}

function print(text) {
  page.console.push(text);
  if (!consolePanel.hidden) showConsole(consolePanel, page.console);
}

// ---- Figures, with ?figures -------------------------------------------------
function keepFigures() {
  const n = 1 << 16;
  Object.assign(page, {
    presents: 0,
    gridOrigin: null,                    // the show's grid's origin on this page's clock
    presentTimes: new Float64Array(n),   // performance.now() of the first presents
    presentRefreshes: new Float64Array(n),  // the grid's refresh each fell in
    // The show's work of each of the first frames (ms), and the drawing's of
    // each present drawn, with their counts.
    work: { frames: 0, draws: 0, show: new Float32Array(n), draw: new Float32Array(n) },
    audio: { rate: 0, written: 0, played: 0, playedAt: 0, underruns: 0, firstAtPresent: -1 },
  });
}

function takeFigures(f) {
  const work = page.work;
  for (let i = 0; i < f.times.length; i++) {
    if (page.presents < page.presentTimes.length) {
      page.presentTimes[page.presents] = f.times[i];
      page.presentRefreshes[page.presents] = f.refreshes[i];
      work.show[page.presents] = f.show[i];
    }
    page.presents += 1;
  }
  work.frames = page.presents;
  for (const ms of f.draw) {
    if (work.draws < work.draw.length) work.draw[work.draws] = ms;
    work.draws += 1;
  }
  Object.assign(page.audio, f.audio);
}

// ---- The show -----------------------------------------------------------------
// The show's thread: a worker where one can draw into the canvas, else this
// thread. send(message, transfer) reaches it either way.
async function showThread(onMessage) {
  const kind = params.get('renderer') === '2d' ? '2d' : 'webgl';
  const softwareToo = params.get('renderer') === 'webgl';
  const gl = kind === 'webgl' && webglFits(softwareToo);
  const canvasMessage = (canvas) => ({ canvas, kind: gl ? 'webgl' : '2d', softwareToo,
    origin: performance.timeOrigin });
  if (typeof screen.transferControlToOffscreen === 'function' && typeof OffscreenCanvas === 'function') {
    try {
      const worker = new Worker('show-worker.js', { type: 'module' });
      // Its first message says that it runs.
      const ran = page.watchFor('show-worker.js');
      worker.onmessage = (event) => {
        ran();
        onMessage(event.data);
      };
      // Without a message, the worker's scripts did not load.
      worker.onerror = (event) => (event.message ? fail('The show stopped: ' + event.message) :
        page.notRun('show-worker.js'));
      const send = (message, transfer) => worker.postMessage(message, transfer || []);
      const offscreen = screen.transferControlToOffscreen();
      send(canvasMessage(offscreen), [offscreen]);
      page.thread = 'worker';
      return { send, offscreen: true };
    } catch (e) {
      // No module workers: the show runs here, on a canvas not yet handed over.
    }
  }
  const ran = page.watchFor('show-runner.js');
  let showRunner;
  try {
    ({ showRunner } = await import('./show-runner.js'));
  } catch (e) {
    page.notRun('show-runner.js');
    return null;
  } finally {
    ran();
  }
  const runner = showRunner((message) => onMessage(message));
  const send = (message) => runner.receive(message);
  send(canvasMessage(screen));
  page.thread = 'main';
  return { send, offscreen: false };
}

async function runShow() {
  let record = 0;
  if (params.has('record')) {
    const seconds = /^[0-9]{1,3}$/.test(params.get('record')) ? Number(params.get('record')) : NaN;
    if (!(seconds >= 1 && seconds <= maxRecordSeconds)) {
      fail('?record=S takes a whole number of seconds of sound to keep, from 1 to ' + maxRecordSeconds + '.');
      return;
    }
    record = seconds * 44100;
  }
  const renderer = params.get('renderer');
  if (renderer !== null && renderer !== 'webgl' && renderer !== '2d') {
    fail('?renderer= takes webgl or 2d.');
    return;
  }
  const figures = params.has('figures');
  if (figures) keepFigures();

  // The show's program and its music, fetched at once, their progress on the
  // start screen.
  const welcome = startScreen(start, el('start-go'));
  const loading = new Map();
  const progress = (name) => (got, total) => {
    loading.set(name, [got, total]);
    if (page.state === 'loading') welcome.loading([...loading.values()]);
  };
  const files = Promise.all([page.load('trilldax.wasm', progress('trilldax.wasm')),
    fetchMusic(page.load, progress)]);
  files.catch(() => {});  // taken below, once the show's thread is there

  const control = fullscreenControl(el('fullscreen'), () => screen);
  const sound = pageSound(say, unsay, page);
  let thread = null;
  let ready;
  const loaded = new Promise((resolve, reject) => {
    ready = { resolve, reject };
  });
  loaded.catch(() => {});  // a failure says its own line
  const snapshots = new Map();
  let nextSnapshot = 0;
  let canvasSize = null;

  const layout = () => {
    if (screen.hidden && consolePanel.hidden) return;
    if (!screen.hidden) {
      const box = place(screen);
      if (thread) thread.send({ size: { w: box.w, h: box.h } });
    }
    if (!consolePanel.hidden) showConsole(consolePanel, page.console);
  };

  // A fresh canvas in the old one's place, for the 2D canvas after WebGL's
  // context was lost for good.
  const freshCanvas = () => {
    const fresh = screen.cloneNode(false);
    screen.replaceWith(fresh);
    screen = fresh;
    if (thread.offscreen) {
      const offscreen = screen.transferControlToOffscreen();
      thread.send({ canvas: offscreen, kind: '2d', origin: performance.timeOrigin }, [offscreen]);
    } else {
      thread.send({ canvas: screen, kind: '2d', origin: performance.timeOrigin });
    }
    layout();
  };

  const onMessage = (m) => {
    if (m.ready) ready.resolve();
    else if (m.presenter) page.presenter = m.presenter;
    else if (m.canvasSize) canvasSize = m.canvasSize;
    else if (m.print !== undefined) print(m.print);
    else if (m.figures) takeFigures(m.figures);
    else if (m.show === true) {
      if (figures) page.gridOrigin = m.origin;
      consolePanel.hidden = true;
      screen.hidden = false;
      layout();
      control.show();
    } else if (m.show === false) {
      screen.hidden = true;
      showConsole(consolePanel, page.console);
    } else if (m.recordedSound) page.recordedSound = m.recordedSound;
    else if (m.needCanvas) freshCanvas();
    else if (m.ended !== undefined) {
      page.status = m.ended;
      sound.close();
      page.state = m.ended === 0 ? 'ended' : 'failed';
      if (m.ended !== 0) {
        screen.hidden = true;
        consolePanel.hidden = true;
        say(page.console.length ? page.console[page.console.length - 1] : 'The show ended with status ' + m.ended + '.');
      }
    } else if (m.failed) {
      ready.reject(new Error(m.failed));
      fail(m.failed);
    } else if (m.snapshot !== undefined) {
      const resolve = snapshots.get(m.snapshot);
      snapshots.delete(m.snapshot);
      resolve(m.frame ? m : null);
    }
  };

  // The latest present as drawn, for checks (a promise): the canvas's pixels
  // (for the 2D canvas, its whole enlargement before the browser's smooth
  // step) and the frame and DAC they were drawn from.
  page.snapshot = () => new Promise((resolve) => {
    const id = nextSnapshot++;
    snapshots.set(id, resolve);
    thread.send({ snapshot: id });
  });
  // The size of the canvas's backing store.
  page.canvasSize = () => canvasSize;
  // For tests: what browsers do to pages, done on purpose.
  page.loseContext = (restoreAfterMs) => thread.send({ loseContext: restoreAfterMs });
  page.suspendAudio = () => sound.suspend();
  Object.defineProperty(page, 'audioState', { get: () => sound.state });

  // Keys from the first moment on: until the show starts, the first is the
  // start screen's gesture (as a click or a tap on it is); from then on,
  // every keystroke is the show's.
  let started = false;
  const keystroke = () => thread.send({ key: true });
  window.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && event.altKey && !event.repeat) {
      event.preventDefault();
      toggleFullscreen();
      return;
    }
    if (!isKeystroke(event)) return;
    if (!started) {
      event.preventDefault();
      welcome.begin();
    } else if (!sound.gesture()) {
      keystroke();
    }
  });
  document.addEventListener('pointerdown', (event) => {
    if (!started || sound.gesture()) return;
    if (event.target === screen && (event.pointerType === 'touch' || event.pointerType === 'pen')) keystroke();
  });
  window.addEventListener('resize', layout);
  document.addEventListener('fullscreenchange', layout);

  let music;
  try {
    thread = await showThread(onMessage);
    if (!thread) return;
    let wasm;
    [wasm, music] = await files;
    thread.send({ wasm }, [wasm.buffer]);
    await loaded;
  } catch (e) {
    if (page.state !== 'failed') fail(e.message);
    return;
  }
  page.state = 'ready';
  welcome.ready();
  await welcome.gesture;
  started = true;
  start.hidden = true;
  await sound.start();
  if (page.state === 'failed') return;
  page.state = 'running';
  if (figures) page.audio.rate = sound.node ? sound.rate : 0;

  // The worklet's ring gets a port of its own to the show's thread.
  const channel = sound.node ? new MessageChannel() : null;
  if (channel) sound.node.port.postMessage(channel.port1, [channel.port1]);
  thread.send({ start: { music, rate: sound.rate, port: channel ? channel.port2 : null, record, figures } },
    channel ? [channel.port2, music.bytes.buffer] : [music.bytes.buffer]);
}

if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
  fail('This browser cannot run WebAssembly, and the show is made of it: try a current browser.');
} else if (params.has('capture')) {
  start.hidden = true;
  import('./capture.js').then((capture) => capture.runCapture(page, params, print), () => page.notRun('capture.js'));
} else {
  runShow();
}
