// The page around the show: start screen, picture, console, sound, capture.
//
// Normal mode: the page loads trilldax.js/.wasm and zozoro.mod, shows the
// start screen, and on a click, a tap or a key (the gesture browsers ask for
// before they play sound; it is not the show's keystroke) starts the audio
// and then the show. The show's host (host/web/web.cpp) reaches this script
// through Module.page; where a worker can draw into the canvas, the show runs
// in that worker (show-worker.js, which loads the module and draws the
// picture) and this script keeps the figures it sends.
//
// Capture mode, ?capture=N&from=F: the show on the headless host's virtual
// clock (trilldax-capture.js/.wasm), no waiting, the keystroke after N
// presents; frames F and later are kept in window.trilldax.frames (a Map
// from the global frame number to a Uint8Array of 64768 bytes: 64000
// palette indices, then the DAC in force, 256 x (r, g, b), 0..63), and
// window.trilldax.state becomes "done" (or "failed").
//
// Everything the page knows is in window.trilldax (state, console lines,
// presents and their times, audio figures), so a test or a curious reader
// can look.
'use strict';

(function () {
  const width = 320;
  const height = 200;
  const frameBytes = width * height;
  const recordBytes = frameBytes + 768;
  // Keys that are no keystroke on their own.
  const modifierKeys = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS', 'Super', 'Hyper', 'Fn',
    'FnLock', 'CapsLock', 'NumLock', 'ScrollLock', 'Symbol', 'SymbolLock']);

  const params = new URLSearchParams(location.search);
  const el = (id) => document.getElementById(id);
  let screen = el('screen');
  const consolePanel = el('console');
  const start = el('start');
  const line = el('line');

  const page = {
    state: 'loading',       // loading, ready, running, ended, done, failed
    line: '',               // the one line the page says, if any
    console: [],            // the show's console lines, as printed
    status: null,           // the show's exit status
    presents: 0,
    presentTimes: new Float64Array(1 << 16),  // performance.now() of the first presents
    presentRefreshes: new Float64Array(1 << 16),  // the grid's refresh each fell in
    // The show's work of each of the first frames (ms), and the drawing's of
    // each present drawn at an animation frame, with their counts and sums.
    work: { frames: 0, showMs: 0, draws: 0, drawMs: 0, show: new Float32Array(1 << 16), draw: new Float32Array(1 << 16) },
    keyWaiting: false,
    audio: { rate: 0, written: 0, played: 0, underruns: 0, firstAtPresent: -1 },
    frames: new Map(),      // capture mode
    recordedSound: null,    // ?record=SECONDS: the first seconds of mixed sound
  };
  window.trilldax = page;

  function say(text) {
    page.line = text;
    line.textContent = text;
    line.hidden = false;
  }

  function fail(text) {
    page.state = 'failed';
    start.hidden = true;
    screen.hidden = true;
    say(text);
  }

  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    fail('This browser cannot run WebAssembly, and the show is made of it: try a current browser.');
    return;
  }

  function loadScript(src) {
    return new Promise((resolve, reject) => {
      const s = document.createElement('script');
      s.src = src;
      s.onload = resolve;
      s.onerror = () => reject(new Error(src + ' could not be loaded'));
      document.head.appendChild(s);
    });
  }

  async function fetchMusic() {
    let response;
    try {
      response = await fetch('zozoro.mod');
    } catch (e) {
      throw new Error('The music, zozoro.mod, could not be loaded: ' + e.message);
    }
    if (!response.ok) throw new Error('The music, zozoro.mod, could not be loaded: ' + response.status + ' ' + response.statusText);
    return new Uint8Array(await response.arrayBuffer());
  }

  function print(text) {
    page.console.push(text);
    if (!consolePanel.hidden) showConsole();
  }

  // The program's module with the page's side of its host.
  async function instantiate(factoryName, script, hooks) {
    await loadScript(script);
    return window[factoryName]({
      page: hooks,
      print,
      printErr: print,
      noInitialRun: true,
      onAbort: (what) => fail('The show stopped: ' + what),
    });
  }

  // ---- The picture --------------------------------------------------------
  // The place of the picture is the largest 4:3 rectangle in the window (each
  // pixel 1.2 times as tall as wide, as on a CRT), centred, in whole device
  // pixels. The picture is scaled into it as the window host scales:
  // area sampling of the nearest-neighbour enlargement, so every source row
  // and column covers the same share of the place. A device pixel wholly
  // inside one source pixel takes its colour; only the one pixel straddling
  // a boundary blends the two colours by how much of it each covers.
  //
  // With WebGL on a GPU (the usual case) a fragment shader does exactly that from the
  // frame's 64000 indices and the 256 widened DAC entries, uploaded as two
  // textures at each drawn present, into a canvas of exactly the place's
  // device pixels (gl-picture.js): the drawing thread's part is two small
  // uploads and a draw.
  // Without WebGL or a GPU for it, the 320 x 200 picture is enlarged by whole numbers
  // (nearest) into a canvas at least as large as the place, which the
  // browser then scales smoothly down to it: the same result, blended a
  // little more, and at more cost.
  // The show and its picture off the main thread, in show-worker.js: the
  // worker runs the show's module and draws (by WebGL where kind is 'webgl'
  // and the worker gets it, else by the 2D canvas); this side passes the
  // start, the keys and the canvas's size to it and takes in what it tells
  // the page (the console, the picture shown or hidden, the figures every few
  // presents, the end). The main thread does nothing at each frame.
  function workerPresenter(canvas, kind, softwareToo) {
    if (typeof canvas.transferControlToOffscreen !== 'function' || typeof Worker !== 'function' ||
        typeof OffscreenCanvas !== 'function') return null;
    let worker;
    try {
      worker = new Worker('show-worker.js');
    } catch (e) {
      return null;
    }
    const offscreen = canvas.transferControlToOffscreen();
    worker.postMessage({ canvas: offscreen, origin: performance.timeOrigin, kind, softwareToo }, [offscreen]);
    const snapshots = new Map();
    let nextSnapshot = 0;
    const size = { w: 0, h: 0 };
    let ready;
    const loaded = new Promise((resolve, reject) => {
      ready = { resolve, reject };
    });
    worker.onmessage = (event) => {
      const m = event.data;
      if (m.ready) {
        presenter.kind = page.presenter = m.kind;
        ready.resolve();
      }
      else if (m.print !== undefined) print(m.print);
      else if (m.figures) takeFigures(m.figures);
      else if (m.show === true) hooks.showPicture();
      else if (m.show === false) hooks.hidePicture();
      else if (m.recordedSound) page.recordedSound = m.recordedSound;
      else if (m.ended !== undefined) hooks.showEnded(m.ended);
      else if (m.failed) {
        ready.reject(new Error(m.failed));
        fail(m.failed);
      } else if (m.snapshot !== undefined) {
        const resolve = snapshots.get(m.snapshot);
        snapshots.delete(m.snapshot);
        resolve(m.frame ? m : null);
      }
    };
    worker.onerror = (event) => {
      ready.reject(new Error('The show could not be loaded: ' + event.message));
      fail('The show stopped: ' + event.message);
    };
    return {
      kind,
      runsShow: true,
      size,
      loaded,
      resize(box) {
        if (this.kind === 'webgl') {
          size.w = box.w;
          size.h = box.h;
        } else {
          size.w = width * Math.max(1, Math.ceil(box.w / width));
          size.h = height * Math.max(1, Math.ceil(box.h / height));
        }
        worker.postMessage({ width: size.w, height: size.h });
      },
      start(music, port, record) {
        worker.postMessage({ music, rate: page.audio.rate, port, record }, port ? [port, music.buffer] : [music.buffer]);
      },
      key() {
        worker.postMessage({ key: true });
      },
      draw() {},
      snapshot() {
        return new Promise((resolve) => {
          const id = nextSnapshot++;
          snapshots.set(id, resolve);
          worker.postMessage({ snapshot: id });
        });
      },
    };
  }

  function canvasPresenter(canvas) {
    const context = canvas.getContext('2d', { alpha: false });
    const source = document.createElement('canvas');
    source.width = width;
    source.height = height;
    const sourceContext = source.getContext('2d');
    let picture = null;  // ImageData over the module's RGBA picture
    return {
      kind: '2d-main-thread',
      size: canvas,
      resize(box) {
        canvas.width = width * Math.max(1, Math.ceil(box.w / width));
        canvas.height = height * Math.max(1, Math.ceil(box.h / height));
      },
      draw() {
        const address = program ? program._web_draw_latest() : 0;
        if (address === 0) {
          context.fillStyle = '#000';
          context.fillRect(0, 0, canvas.width, canvas.height);
          return;
        }
        if (picture === null || picture.data.byteOffset !== address) {
          picture = new ImageData(new Uint8ClampedArray(program.HEAPU8.buffer, address, frameBytes * 4), width, height);
        }
        sourceContext.putImageData(picture, 0, 0);
        context.imageSmoothingEnabled = false;
        context.drawImage(source, 0, 0, canvas.width, canvas.height);
      },
      read() {
        return { width: canvas.width, height: canvas.height,
          data: context.getImageData(0, 0, canvas.width, canvas.height).data };
      },
    };
  }

  let program = null;
  let presenter = null;
  let dirty = false;

  // ?renderer=webgl takes WebGL even where it is drawn in software,
  // ?renderer=2d never takes it.
  const renderer = params.get('renderer');

  // Where a worker can draw into the canvas, it runs the show too
  // (presenter.runsShow), by WebGL where this thread finds a WebGL fit to use;
  // elsewhere the show runs on this thread.
  function makePresenter() {
    const softwareToo = renderer === 'webgl';
    let gl = false;
    if (renderer !== '2d') {
      const probe = glPicture(document.createElement('canvas'), softwareToo, () => null);
      gl = probe !== null;
      if (probe) probe.release();
    }
    presenter = workerPresenter(screen, gl ? 'webgl' : '2d', softwareToo);
    if (presenter === null && gl) presenter = glPicture(screen, softwareToo, () => program);
    if (presenter === null) {
      // A canvas keeps the kind of context first asked of it: a fresh one.
      const fresh = screen.cloneNode(false);
      screen.replaceWith(fresh);
      screen = fresh;
      presenter = canvasPresenter(screen);
    }
    page.presenter = presenter.kind;
    screen.addEventListener('pointerdown', onTap);
    screen.addEventListener('webglcontextlost', (event) => event.preventDefault());
    screen.addEventListener('webglcontextrestored', () => {
      presenter = glPicture(screen, true, () => program);
      layout();
    });
  }

  function place(element) {
    const ratio = window.devicePixelRatio || 1;
    const deviceW = Math.max(1, Math.floor(window.innerWidth * ratio));
    const deviceH = Math.max(1, Math.floor(window.innerHeight * ratio));
    let w = deviceW;
    let h = Math.floor(w * 3 / 4);
    if (h > deviceH) {
      h = deviceH;
      w = Math.floor(h * 4 / 3);
    }
    const box = { w, h, ratio };
    element.style.width = w / ratio + 'px';
    element.style.height = h / ratio + 'px';
    element.style.left = Math.floor((deviceW - w) / 2) / ratio + 'px';
    element.style.top = Math.floor((deviceH - h) / 2) / ratio + 'px';
    return box;
  }

  function layout() {
    if (presenter) presenter.resize(place(screen));
    dirty = true;
    if (!consolePanel.hidden) showConsole();
  }

  // Draws the latest present, if there is one not yet drawn; the page's
  // figures keep the time it took.
  function drawLatest() {
    if (!dirty || screen.hidden || !presenter) return;
    dirty = false;
    const began = performance.now();
    presenter.draw();
    noteDraw(performance.now() - began);
  }

  // The page's own drawing at the display's rate, while the show runs.
  function animate() {
    drawLatest();
    if (page.state === 'running') requestAnimationFrame(animate);
  }

  // The latest present as drawn, for checks (a promise): the canvas's pixels
  // (for the 2D canvas, its whole enlargement before the browser's smooth
  // step) and the frame and DAC they were drawn from.
  page.snapshot = async function () {
    if (presenter && presenter.runsShow) return presenter.snapshot();
    if (!program || program._web_presented_frame() === 0 || !presenter) return null;
    const frame = program._web_presented_frame();
    const dac = program._web_presented_dac();
    const drawn = {
      presents: page.presents,
      frame: program.HEAPU8.slice(frame, frame + frameBytes),
      dac: program.HEAPU8.slice(dac, dac + 768),
    };
    presenter.draw();
    drawn.picture = presenter.read();
    return drawn;
  };
  // The size of the canvas's backing store.
  page.canvasSize = () => (presenter ? { w: presenter.size.width || presenter.size.w,
    h: presenter.size.height || presenter.size.h } : null);

  // ---- The console: text mode's 80 x 25 ------------------------------------
  function showConsole() {
    const rows = [];
    for (const text of page.console) {
      for (const part of String(text).split('\n')) {
        let rest = part;
        do {
          rows.push(rest.slice(0, 80));
          rest = rest.slice(80);
        } while (rest.length > 0);
      }
    }
    consolePanel.textContent = rows.slice(-25).join('\n');
    const box = place(consolePanel);
    const rowPx = box.h / box.ratio / 25;
    consolePanel.style.lineHeight = rowPx + 'px';
    // A monospace cell is about 0.6 of its font size wide.
    consolePanel.style.fontSize = Math.min(rowPx, box.w / box.ratio / 80 / 0.6) + 'px';
    consolePanel.hidden = false;
  }

  // ---- Sound ----------------------------------------------------------------
  let audio = null;   // { context, node }

  async function startAudio() {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context || typeof AudioWorkletNode !== 'function') {
      say('This browser has no Web Audio: the show plays without sound.');
      return;
    }
    let context = null;
    try {
      context = new Context({ sampleRate: 44100, latencyHint: 'playback' });
      const resumed = context.resume();
      await context.audioWorklet.addModule('audio-worklet.js');
      const node = new AudioWorkletNode(context, 'trilldax-ring', { numberOfInputs: 0, outputChannelCount: [2] });
      node.connect(context.destination);
      await Promise.race([resumed, new Promise((resolve) => setTimeout(resolve, 2000))]);
      if (context.state !== 'running') throw new Error('the audio did not start');
      audio = { context, node };
      page.audio.rate = context.sampleRate;
    } catch (e) {
      if (context) context.close();
      say('The sound could not start (' + e.message + '): the show plays without it.');
    }
  }

  // ---- Keys and taps ----------------------------------------------------------
  function keystroke() {
    page.keyWaiting = true;
    if (presenter && presenter.runsShow) presenter.key();
  }

  function onKey(event) {
    if (!modifierKeys.has(event.key)) keystroke();
  }

  function onTap(event) {
    if (event.pointerType === 'touch' || event.pointerType === 'pen') keystroke();
  }

  // ---- Normal mode ------------------------------------------------------------
  // The page's figures of a present (time on this page's clock) and of a
  // drawing, wherever the show runs.
  function notePresent(time, refresh, workMs) {
    const work = page.work;
    if (work.frames < work.show.length) work.show[work.frames] = workMs;
    work.frames += 1;
    work.showMs += workMs;
    if (page.presents < page.presentTimes.length) {
      page.presentTimes[page.presents] = time;
      page.presentRefreshes[page.presents] = refresh;
    }
    page.presents += 1;
  }

  function noteDraw(ms) {
    const work = page.work;
    if (work.draws < work.draw.length) work.draw[work.draws] = ms;
    work.draws += 1;
    work.drawMs += ms;
  }

  // What the show's worker tells of the presents since it last did.
  function takeFigures(f) {
    for (let i = 0; i < f.times.length; i++) notePresent(f.times[i], f.refreshes[i], f.show[i]);
    for (const ms of f.draw) noteDraw(ms);
    const a = f.audio;
    Object.assign(page.audio, { written: a.written, played: a.played, underruns: a.underruns,
      firstAtPresent: a.firstAtPresent });
  }

  const hooks = {
    showPicture() {
      consolePanel.hidden = true;
      screen.hidden = false;
      layout();
      dirty = true;
    },
    hidePicture() {
      screen.hidden = true;
      showConsole();
    },
    presented(refresh, workMs) {
      notePresent(performance.now(), refresh, workMs);
      dirty = true;
    },
    showEnded(status) {
      page.status = status;
      // The music has stopped: the audio thread need not run on.
      if (audio) audio.context.close();
      page.state = status === 0 ? 'ended' : 'failed';
      if (status !== 0) {
        screen.hidden = true;
        consolePanel.hidden = true;
        say(page.console.length ? page.console[page.console.length - 1] : 'The show ended with status ' + status + '.');
      }
    },
  };
  Object.defineProperty(hooks, 'keyWaiting', { get: () => page.keyWaiting });

  async function runShow() {
    makePresenter();
    let music;
    try {
      if (presenter.runsShow) {
        [, music] = await Promise.all([presenter.loaded, fetchMusic()]);
      } else {
        [program, music] = await Promise.all([instantiate('createTrilldax', 'trilldax.js', hooks), fetchMusic()]);
        program.FS.writeFile('zozoro.mod', music);
      }
    } catch (e) {
      fail(e.message);
      return;
    }
    const recordFrames = Math.round(Number(params.get('record')) * 44100) || 0;

    page.state = 'ready';
    el('start-go').textContent = 'Click, tap or press a key to start, with sound';
    start.hidden = false;
    start.focus();
    let started = false;
    const begin = async (event) => {
      if (started || (event.type === 'keydown' && modifierKeys.has(event.key))) return;
      started = true;
      event.preventDefault();
      start.hidden = true;
      await startAudio();
      page.state = 'running';
      window.addEventListener('keydown', onKey);
      window.addEventListener('resize', layout);
      if (presenter.runsShow) {
        // The worklet's ring gets a port of its own to the show's worker.
        const channel = audio ? new MessageChannel() : null;
        if (channel) audio.node.port.postMessage(channel.port1, [channel.port1]);
        presenter.start(music, channel ? channel.port2 : null, recordFrames);
        return;
      }
      if (recordFrames > 0) page.recordedSound = new Int16Array(recordFrames * 2);
      Object.assign(hooks, soundOutput(audio ? audio.node.port : null, page.audio, () => page.presents,
        page.recordedSound));
      requestAnimationFrame(animate);
      program.callMain([]);
    };
    start.addEventListener('click', begin);
    window.addEventListener('keydown', begin);
  }

  // ---- Capture mode -----------------------------------------------------------
  async function runCapture() {
    const frames = Number(params.get('capture'));
    const from = Number(params.get('from') || 0);
    if (!Number.isInteger(frames) || !Number.isInteger(from) || frames < 401 || from < 0) {
      fail('Capture mode: give ?capture=N (N >= 401, the title is 401 frames) and &from=F (F >= 0).');
      return;
    }
    say('Capturing ' + frames + ' frames…');
    let capture;
    let music;
    try {
      [capture, music] = await Promise.all([
        instantiate('createTrilldaxCapture', 'trilldax-capture.js', {
          captureFrame(number, frame, dac) {
            const record = new Uint8Array(recordBytes);
            record.set(frame);
            record.set(dac, frameBytes);
            page.frames.set(number, record);
          },
        }),
        fetchMusic(),
      ]);
    } catch (e) {
      fail(e.message);
      return;
    }
    capture.FS.writeFile('zozoro.mod', music);
    page.state = 'running';
    const status = capture._web_capture(frames, from);
    page.status = status;
    if (status !== 0) {
      fail(page.console.length ? page.console[page.console.length - 1] : 'The capture failed.');
      return;
    }
    page.state = 'done';
    say('Captured ' + frames + ' frames; frames ' + from + ' to ' + (frames - 1) + ' are in trilldax.frames.');
  }

  if (params.has('capture')) runCapture();
  else runShow();
})();
