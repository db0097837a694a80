// The page around the show: start screen, picture, console, sound, capture.
//
// Normal mode: the page loads trilldax.js/.wasm and zozoro.mod, shows the
// start screen, and on a click, a tap or a key (the gesture browsers ask for
// before they play sound; it is not the show's keystroke) starts the audio
// and then the show. The show's host (host/web/web.cpp) reaches this script
// through Module.page.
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
  // The ring's fill the sound output keeps: about 4096 sample frames.
  const audioTarget = 4096;
  // Keys that are no keystroke on their own.
  const modifierKeys = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS', 'Super', 'Hyper', 'Fn',
    'FnLock', 'CapsLock', 'NumLock', 'ScrollLock', 'Symbol', 'SymbolLock']);

  const params = new URLSearchParams(location.search);
  const el = (id) => document.getElementById(id);
  const screen = el('screen');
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
  // The 320 x 200 picture is drawn into a small canvas, enlarged by whole
  // numbers (each pixel kx by ky, nearest) into the shown canvas, whose
  // backing store is at least as large as its place on the screen in device
  // pixels; the browser then scales that smoothly to the place. Every row and
  // column is thus the same height and width, only the edges between them
  // blended: crisp at any size and device pixel ratio. The place is the
  // largest 4:3 rectangle in the window (each pixel 1.2 times as tall as
  // wide, as on a CRT), centred.
  const source = document.createElement('canvas');
  source.width = width;
  source.height = height;
  const sourceContext = source.getContext('2d');
  const screenContext = screen.getContext('2d', { alpha: false });
  let picture = null;   // ImageData over the module's RGBA picture
  let program = null;
  let dirty = false;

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
    const box = place(screen);
    const backingW = width * Math.max(1, Math.ceil(box.w / width));
    const backingH = height * Math.max(1, Math.ceil(box.h / height));
    if (screen.width !== backingW || screen.height !== backingH) {
      screen.width = backingW;
      screen.height = backingH;
      dirty = true;
    }
    if (!consolePanel.hidden) showConsole();
  }

  function draw() {
    const address = program ? program._web_draw_latest() : 0;
    if (address === 0) {
      screenContext.fillStyle = '#000';
      screenContext.fillRect(0, 0, screen.width, screen.height);
      return;
    }
    if (picture === null || picture.data.byteOffset !== address) {
      picture = new ImageData(new Uint8ClampedArray(program.HEAPU8.buffer, address, frameBytes * 4), width, height);
    }
    sourceContext.putImageData(picture, 0, 0);
    screenContext.imageSmoothingEnabled = false;
    screenContext.drawImage(source, 0, 0, screen.width, screen.height);
  }

  function animate() {
    if (dirty && !screen.hidden) {
      dirty = false;
      draw();
    }
    requestAnimationFrame(animate);
  }

  // The latest present as drawn, for checks: the small canvas's pixels and
  // the frame and DAC they were drawn from.
  page.snapshot = function () {
    if (!program || program._web_presented_frame() === 0) return null;
    draw();
    const frame = program._web_presented_frame();
    const dac = program._web_presented_dac();
    return {
      presents: page.presents,
      canvas: sourceContext.getImageData(0, 0, width, height).data,
      frame: program.HEAPU8.slice(frame, frame + frameBytes),
      dac: program.HEAPU8.slice(dac, dac + 768),
    };
  };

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
      node.port.onmessage = (event) => {
        page.audio.played = event.data.played;
        page.audio.underruns = event.data.underruns;
      };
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

  const soundHooks = {
    audioRate: () => (audio && page.audio.rate >= 8000 && page.audio.rate <= 65535 ? page.audio.rate : 0),
    audioRoom: () => (audio ? Math.max(0, audioTarget - (page.audio.written - page.audio.played)) : 0),
    audioWrite: (samples) => {
      const copy = samples.slice();
      const frames = copy.length / 2;
      if (page.audio.firstAtPresent < 0) page.audio.firstAtPresent = page.presents;
      const record = page.recordedSound;
      if (record && page.audio.written * 2 < record.length) record.set(copy.subarray(0, record.length - page.audio.written * 2), page.audio.written * 2);
      page.audio.written += frames;
      audio.node.port.postMessage(copy, [copy.buffer]);
    },
    audioStop: () => {
      if (audio) audio.node.port.postMessage('stop');
    },
  };

  // ---- Keys and taps ----------------------------------------------------------
  function onKey(event) {
    if (modifierKeys.has(event.key)) return;
    page.keyWaiting = true;
  }

  function onTap(event) {
    if (event.pointerType === 'touch' || event.pointerType === 'pen') page.keyWaiting = true;
  }

  // ---- Normal mode ------------------------------------------------------------
  const hooks = Object.assign({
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
    presented(refresh) {
      if (page.presents < page.presentTimes.length) {
        page.presentTimes[page.presents] = performance.now();
        page.presentRefreshes[page.presents] = refresh;
      }
      page.presents += 1;
      dirty = true;
    },
    showEnded(status) {
      page.status = status;
      page.state = status === 0 ? 'ended' : 'failed';
      if (status !== 0) {
        screen.hidden = true;
        consolePanel.hidden = true;
        say(page.console.length ? page.console[page.console.length - 1] : 'The show ended with status ' + status + '.');
      }
    },
  }, soundHooks);
  Object.defineProperty(hooks, 'keyWaiting', { get: () => page.keyWaiting });

  async function runShow() {
    let music;
    try {
      [program, music] = await Promise.all([instantiate('createTrilldax', 'trilldax.js', hooks), fetchMusic()]);
    } catch (e) {
      fail(e.message);
      return;
    }
    program.FS.writeFile('zozoro.mod', music);
    const seconds = Number(params.get('record'));
    if (seconds > 0) page.recordedSound = new Int16Array(Math.round(seconds * 44100) * 2);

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
      screen.addEventListener('pointerdown', onTap);
      window.addEventListener('resize', layout);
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
