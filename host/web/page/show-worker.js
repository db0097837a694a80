// The show off the page's main thread (page.js chooses it wherever a worker
// can draw into the canvas): this worker runs the show's module
// (trilldax.js/.wasm) and its blocking loop, and draws the picture into the
// shown canvas, handed over as an OffscreenCanvas: by WebGL (gl-picture.js)
// where the page found one fit to use and the worker gets it, else by the 2D
// canvas, a whole enlargement (nearest) of the 320 x 200 picture at least as
// large as its place, which the browser scales smoothly down to the place.
// Its timer wakes, the show's frames, the sound's blocks and the drawing all
// happen here; the page's main thread only hears of them a few times a
// second. The latest present is drawn at the worker's animation frames (at
// once where a worker has none).
//
// Messages in: {canvas, origin, kind, softwareToo} at once (origin: the
// page's performance.timeOrigin; kind 'webgl' or '2d'; softwareToo: WebGL
// drawn in software will do); {music, rate, port, record} the start (port: a
// MessagePort to the worklet's ring, or none; record: the sample frames to
// keep, as ?record= asks); {width, height} the canvas's size; {key} a
// keystroke; {snapshot: id} the latest present as drawn.
// Messages out: {ready, kind} once loaded (kind: how it draws); {print} a
// console line; {show: true | false} the picture shown or hidden; {figures}
// the new present times and work since the last, and the sound figures,
// every few presents;
// {recordedSound} once it is full; {ended: status}; {failed: text};
// {snapshot: id, presents, frame, dac, picture} or {snapshot: id} when
// nothing has been presented.
'use strict';

importScripts('sound-output.js', 'gl-picture.js', 'trilldax.js');

let canvas = null;
let context = null;
const source = new OffscreenCanvas(320, 200);
const sourceContext = source.getContext('2d');
let program = null;
let picture = null;    // ImageData over the module's RGBA picture
let gl = null;         // the WebGL picture (gl-picture.js), where it draws
let keyWaiting = false;
let dirty = false;     // a present not yet drawn
let scheduled = false;
let shown = false;

// The page's figures, kept as page.js keeps them and sent in batches; times
// are on the page's clock.
let clockOffset = 0;
const figures = { presents: 0, sent: 0, times: [], refreshes: [], show: [], draw: [],
  audio: { rate: 0, written: 0, played: 0, underruns: 0, firstAtPresent: -1 } };
const figuresEvery = 8;
let record = null;
let recordSent = false;

function sendFigures() {
  // The recording before the figures that say it is full.
  if (record && !recordSent && figures.audio.written * 2 >= record.length) {
    recordSent = true;
    postMessage({ recordedSound: record }, [record.buffer]);
  }
  postMessage({ figures: { presents: figures.presents, times: figures.times.splice(0),
    refreshes: figures.refreshes.splice(0), show: figures.show.splice(0), draw: figures.draw.splice(0),
    audio: figures.audio } });
  figures.sent = figures.presents;
}

function drawLatest() {
  scheduled = false;
  if (!dirty || !shown) return;
  dirty = false;
  const began = performance.now();
  if (gl) {
    gl.draw();
    figures.draw.push(performance.now() - began);
    return;
  }
  // The frame through its DAC, by the module (web_draw_latest()).
  const address = program._web_draw_latest();
  if (address === 0) {
    sourceContext.fillStyle = '#000';
    sourceContext.fillRect(0, 0, 320, 200);
  } else {
    if (picture === null || picture.data.byteOffset !== address) {
      picture = new ImageData(new Uint8ClampedArray(program.HEAPU8.buffer, address, 320 * 200 * 4), 320, 200);
    }
    sourceContext.putImageData(picture, 0, 0);
  }
  redraw();
  figures.draw.push(performance.now() - began);
}

// The small canvas, enlarged into the shown one.
function redraw() {
  if (gl) {
    dirty = true;
    drawLatest();
    return;
  }
  context.imageSmoothingEnabled = false;
  context.drawImage(source, 0, 0, canvas.width, canvas.height);
}

function schedule() {
  dirty = true;
  if (typeof requestAnimationFrame !== 'function') {
    drawLatest();
  } else if (!scheduled) {
    scheduled = true;
    requestAnimationFrame(drawLatest);
  }
}

const hooks = {
  showPicture() {
    shown = true;
    postMessage({ show: true });
    schedule();
  },
  hidePicture() {
    shown = false;
    postMessage({ show: false });
  },
  presented(refresh, workMs) {
    figures.presents += 1;
    figures.times.push(performance.now() + clockOffset);
    figures.refreshes.push(refresh);
    figures.show.push(workMs);
    if (figures.presents - figures.sent >= figuresEvery) sendFigures();
    schedule();
  },
  showEnded(status) {
    sendFigures();
    postMessage({ ended: status });
  },
};
Object.defineProperty(hooks, 'keyWaiting', { get: () => keyWaiting });

const loaded = createTrilldax({
  page: hooks,
  print: (text) => postMessage({ print: text }),
  printErr: (text) => postMessage({ print: text }),
  noInitialRun: true,
  onAbort: (what) => postMessage({ failed: 'The show stopped: ' + what }),
}).then((p) => {
  program = p;
  postMessage({ ready: true, kind: gl ? 'webgl' : '2d' });
}, (e) => postMessage({ failed: 'The show could not be loaded: ' + e.message }));

onmessage = (event) => {
  const m = event.data;
  if (m.canvas) {
    canvas = m.canvas;
    if (m.kind === 'webgl') gl = glPicture(canvas, m.softwareToo, () => program);
    if (!gl) context = canvas.getContext('2d', { alpha: false });
    clockOffset = m.origin === undefined ? 0 : performance.timeOrigin - m.origin;
  } else if (m.music) {
    loaded.then(() => {
      program.FS.writeFile('zozoro.mod', m.music);
      figures.audio.rate = m.port ? m.rate : 0;
      if (m.record > 0) record = new Int16Array(m.record * 2);
      Object.assign(hooks, soundOutput(m.port || null, figures.audio, () => figures.presents, record));
      program.callMain([]);
    });
  } else if (m.width) {
    if (gl) {
      gl.resize({ w: m.width, h: m.height });
    } else {
      canvas.width = m.width;  // which clears it
      canvas.height = m.height;
    }
    redraw();
  } else if (m.key) {
    keyWaiting = true;
  } else if (m.snapshot !== undefined) {
    if (!program || program._web_presented_frame() === 0) {
      postMessage({ snapshot: m.snapshot });
      return;
    }
    dirty = true;
    drawLatest();
    const frame = program._web_presented_frame();
    const dac = program._web_presented_dac();
    const drawn = gl ? gl.read() : { width: canvas.width, height: canvas.height,
      data: context.getImageData(0, 0, canvas.width, canvas.height).data };
    postMessage({ snapshot: m.snapshot, presents: figures.presents, frame: program.HEAPU8.slice(frame, frame + 64000),
      dac: program.HEAPU8.slice(dac, dac + 768), picture: drawn }, [drawn.data.buffer]);
  }
};
