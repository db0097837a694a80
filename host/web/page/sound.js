// The page's audio: an AudioContext at 44100 Hz and the AudioWorklet that
// plays the ring the show's sound output fills (audio-worklet.js), started
// from the start screen's gesture.
//
// Browsers suspend a context when they please (a change of audio device, a
// call on a phone, a tab put away): whenever it is suspended while the page
// is visible, and when the page becomes visible or is resumed from frozen,
// the context is resumed. Where the browser refuses (it may want a new
// gesture), the page says in one line that a click or a key brings the sound
// back, and the next click or key does so; that one is not the show's
// keystroke (gesture() says so).
const resumeWaitMs = 1000;
export const soundBackLine = 'The sound is paused: a click or a key brings it back.';

// say(text) and unsay(text): the page's one line, shown and taken back;
// files: the page's loader (loader.js: whyNot(script), the line for a script that
// cannot load; stallMs, how long one may take).
export function pageSound(say, unsay, files) {
  let context = null;
  let node = null;
  let waitingForGesture = false;
  let trying = false;

  async function tryResume() {
    if (!context || context.state === 'running' || context.state === 'closed' || trying) return;
    trying = true;
    try {
      await Promise.race([context.resume().catch(() => {}),
        new Promise((resolve) => setTimeout(resolve, resumeWaitMs))]);
    } finally {
      trying = false;
    }
    if (context && context.state !== 'running' && context.state !== 'closed' && !waitingForGesture) {
      waitingForGesture = true;
      say(soundBackLine);
    }
  }

  function watch() {
    const watched = context;
    watched.addEventListener('statechange', () => {
      if (context !== watched) return;  // closed with the show's end
      if (context.state === 'running' && waitingForGesture) {
        waitingForGesture = false;
        unsay(soundBackLine);
      } else if (context.state !== 'running' && document.visibilityState === 'visible') {
        tryResume();
      }
    });
    const again = () => {
      if (document.visibilityState === 'visible') tryResume();
    };
    document.addEventListener('visibilitychange', again);
    document.addEventListener('resume', again);
    window.addEventListener('pageshow', again);
  }

  return {
    get node() {
      return node;
    },
    get rate() {
      return context ? context.sampleRate : 0;
    },
    // From within the start screen's gesture: the context and its worklet,
    // or a line that says why the show plays without sound.
    async start() {
      const Context = window.AudioContext || window.webkitAudioContext;
      const missing = !Context ? 'Web Audio' : typeof AudioWorkletNode !== 'function' ? 'AudioWorklet' : null;
      if (missing) {
        // Browsers give AudioWorklet only to https pages (and this machine's).
        say((missing === 'AudioWorklet' && window.isSecureContext === false ? 'AudioWorklet needs an https page' :
          'This browser has no ' + missing) + ': the show plays without sound.');
        return;
      }
      let made = null;
      try {
        made = new Context({ sampleRate: 44100, latencyHint: 'playback' });
        const resumed = made.resume().catch(() => {});
        const worklet = 'audio-worklet.js';
        try {
          await Promise.race([made.audioWorklet.addModule(worklet),
            new Promise((resolve, reject) => setTimeout(reject, files.stallMs))]);
        } catch (e) {
          say((await files.whyNot(worklet)) + ' The show plays without sound.');
          made.close().catch(() => {});
          return;
        }
        node = new AudioWorkletNode(made, 'trilldax-ring', { numberOfInputs: 0, outputChannelCount: [2] });
        node.connect(made.destination);
        await Promise.race([resumed, new Promise((resolve) => setTimeout(resolve, 2000))]);
        if (made.state !== 'running') throw new Error('the audio did not start');
        context = made;
        watch();
      } catch (e) {
        node = null;
        if (made) made.close().catch(() => {});
        say('The sound could not start (' + e.message + '): the show plays without it.');
      }
    },
    // A click or a key: true when it brought the sound back, and so is not
    // the show's keystroke.
    gesture() {
      if (!waitingForGesture || !context) return false;
      context.resume().catch(() => {});
      return true;
    },
    // The show is over: the audio thread need not run on.
    close() {
      if (context) context.close().catch(() => {});
      context = null;
    },
    // For tests: the context as the browser would suspend it.
    suspend() {
      return context ? context.suspend() : Promise.resolve();
    },
    get state() {
      return context ? context.state : 'none';
    },
  };
}
