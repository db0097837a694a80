// The show's side of the page: the show's module (trilldax.js/.wasm) with its
// blocking loop, its sound output and its picture, on one thread. That thread
// is the show's worker (show-worker.js) wherever a worker can draw into the
// canvas (OffscreenCanvas), else the page's main thread (page.js); the page
// talks to it by the same messages either way, and hears from it through
// tell(message, transfer).
//
// The latest present is drawn at the thread's animation frames (at once where
// it has none), by presenter.js. A lost WebGL context is waited for half a
// second: back by then, the picture is set up anew in it; else the page is
// asked for a fresh canvas ({needCanvas}), which gets the 2D canvas, since a
// canvas keeps the kind of context first asked of it.
//
// Messages in:
//   {wasm}              the bytes of trilldax.wasm, which the page loaded
//   {canvas, kind, softwareToo, origin}  a canvas to draw in: the first, or a
//                       fresh one for the 2D canvas (kind 'webgl' or '2d';
//                       softwareToo: WebGL drawn in software will do; origin:
//                       the page's performance.timeOrigin)
//   {start: {music, rate, port, record, figures}}  the start: music {bytes,
//                       song} (music.js), the audio rate, a MessagePort to the
//                       worklet's ring or none, the sample frames of sound to
//                       keep (?record=), whether to keep figures
//   {size: {w, h}}      the picture's place in device pixels
//   {key: true}         a keystroke
//   {snapshot: id}      the latest present as drawn
//   {loseContext: restoreAfterMs}  lose the WebGL context on purpose (tests);
//                       restored after that many ms, never when negative
// Messages out:
//   {ready: true}, {presenter: kind}, {print: text}, {show: true | false,
//   origin}, {figures} (every few presents, only when asked: the present
//   times on the page's clock and the refreshes they fell in, the show's work
//   and the drawing's, the sound's counts), {recordedSound}, {ended: status},
//   {failed: text}, {needCanvas: true}, {canvasSize: {w, h}} (the canvas's
//   backing store after a resize), {snapshot: id, presents, frame, dac,
//   picture} or {snapshot: id} when nothing has been presented.
import createTrilldax from './trilldax.js';
import { handMusic, programOptions } from './music.js';
import { makePresenter } from './presenter.js';
import { soundOutput } from './sound-output.js';

// How long a lost WebGL context is waited for before the 2D canvas takes over.
const lostContextWaitMs = 500;
const figuresEvery = 8;

export function showRunner(tell) {
  let program = null;
  let canvas = null;
  let presenter = null;
  let place = null;
  let softwareToo = false;
  let keyWaiting = false;
  let dirty = false;     // a present not yet drawn
  let scheduled = false;
  let shown = false;
  let lostTimer = null;
  let clockOffset = 0;   // the page's clock less this thread's
  let figures = null;    // kept only when asked
  const audio = { rate: 0, written: 0, played: 0, playedAt: 0, underruns: 0, firstAtPresent: -1 };
  let presents = 0;
  let record = null;
  let recordSent = false;

  function sendFigures() {
    // The recording before the figures that say it is full.
    if (record && !recordSent && audio.written * 2 >= record.length) {
      recordSent = true;
      tell({ recordedSound: record }, [record.buffer]);
    }
    if (!figures) return;
    tell({ figures: { times: figures.times.splice(0), refreshes: figures.refreshes.splice(0),
      show: figures.show.splice(0), draw: figures.draw.splice(0), audio } });
    figures.sent = presents;
  }

  function drawLatest() {
    scheduled = false;
    if (!dirty || !shown || !presenter) return;
    if (presenter.lost()) {
      contextLost();
      return;
    }
    dirty = false;
    const began = performance.now();
    presenter.draw();
    if (figures) figures.draw.push(performance.now() - began);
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

  function resize() {
    presenter.resize(place);
    tell({ canvasSize: { w: canvas.width, h: canvas.height } });
  }

  function usePresenter(p) {
    presenter = p;
    tell({ presenter: p.kind });
    if (place) resize();
    schedule();
  }

  function contextLost() {
    if (lostTimer !== null || !presenter || presenter.kind !== 'webgl') return;
    lostTimer = setTimeout(() => {
      lostTimer = null;
      if (presenter && presenter.lost()) {
        presenter = null;
        tell({ needCanvas: true });
      }
    }, lostContextWaitMs);
  }

  function contextRestored() {
    if (lostTimer !== null) clearTimeout(lostTimer);
    lostTimer = null;
    if (!presenter || presenter.kind !== 'webgl') return;
    if (presenter.restore()) {
      schedule();
    } else {
      presenter = null;
      tell({ needCanvas: true });
    }
  }

  function takeCanvas(m) {
    canvas = m.canvas;
    softwareToo = !!m.softwareToo;
    clockOffset = m.origin === undefined ? 0 : performance.timeOrigin - m.origin;
    const p = (m.kind === 'webgl' && makePresenter(canvas, 'webgl', softwareToo, () => program)) ||
      makePresenter(canvas, '2d', false, () => program);
    if (!p) {
      tell({ failed: 'The picture cannot be drawn: this browser gives the page no canvas to draw in.' });
      return;
    }
    if (p.kind === 'webgl') {
      canvas.addEventListener('webglcontextlost', (event) => {
        event.preventDefault();  // which lets the browser give it back
        contextLost();
      });
      canvas.addEventListener('webglcontextrestored', contextRestored);
    }
    usePresenter(p);
  }

  const hooks = {
    showPicture(origin) {
      shown = true;
      tell({ show: true, origin: origin + clockOffset });
      schedule();
    },
    hidePicture() {
      shown = false;
      tell({ show: false });
    },
    presented(refresh, workMs) {
      presents += 1;
      if (figures) {
        figures.times.push(performance.now() + clockOffset);
        figures.refreshes.push(refresh);
        figures.show.push(workMs);
        if (presents - figures.sent >= figuresEvery) sendFigures();
      } else if (record && !recordSent) {
        sendFigures();
      }
      schedule();
    },
    showEnded(status) {
      sendFigures();
      tell({ ended: status });
    },
  };
  Object.defineProperty(hooks, 'keyWaiting', { get: () => keyWaiting });

  let takeWasm;
  const wasm = new Promise((resolve) => {
    takeWasm = resolve;
  });
  const loaded = createTrilldax({
    page: hooks,
    ...programOptions('trilldax.wasm', wasm, (text) => tell({ print: text }), (text) => tell({ failed: text })),
  }).then((p) => {
    program = p;
    tell({ ready: true });
  }, (e) => tell({ failed: 'The show could not be loaded: ' + e.message }));

  function start(s) {
    loaded.then(() => {
      if (!program) return;
      const refused = handMusic(program, s.music);
      if (refused) {
        tell({ failed: refused });
        return;
      }
      audio.rate = s.port ? s.rate : 0;
      if (s.figures) figures = { sent: 0, times: [], refreshes: [], show: [], draw: [] };
      if (s.record > 0) record = new Int16Array(s.record * 2);
      Object.assign(hooks, soundOutput(s.port || null, audio, () => presents, record));
      program.callMain([]);
    });
  }

  function snapshot(id) {
    if (!program || program._web_presented_frame() === 0 || !presenter) {
      tell({ snapshot: id });
      return;
    }
    presenter.draw();
    const frame = program._web_presented_frame();
    const dac = program._web_presented_dac();
    const picture = presenter.read();
    tell({ snapshot: id, presents, kind: presenter.kind, frame: program.HEAPU8.slice(frame, frame + 64000),
      dac: program.HEAPU8.slice(dac, dac + 768), picture }, [picture.data.buffer]);
  }

  function loseContext(restoreAfterMs) {
    const loser = presenter && presenter.kind === 'webgl' ? presenter.loser() : null;
    if (!loser) return;
    loser.loseContext();
    if (restoreAfterMs >= 0) setTimeout(() => loser.restoreContext(), restoreAfterMs);
  }

  return {
    receive(m) {
      if (m.canvas) takeCanvas(m);
      else if (m.wasm) takeWasm(m.wasm);
      else if (m.start) start(m.start);
      else if (m.size) {
        place = m.size;
        if (presenter) {
          resize();
          dirty = true;
          drawLatest();
        }
      } else if (m.key) keyWaiting = true;
      else if (m.snapshot !== undefined) snapshot(m.snapshot);
      else if (m.loseContext !== undefined) loseContext(m.loseContext);
    },
  };
}
