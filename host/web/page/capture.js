// Capture mode, ?capture=N&from=F: the show on the headless host's virtual
// clock (trilldax-capture.js/.wasm, apps/web_capture.cpp), no waiting, the
// keystroke after N presents as trilldax-capture --frames N scripts it.
// Frames F and later are kept in page.frames, a Map from the global frame
// number to a Uint8Array of 64768 bytes: 64000 palette indices, then the DAC
// in force, 256 x (r, g, b), 0..63, exactly trilldax-capture --raw's record;
// their sound, mixed on the same virtual clock, in page.sound, an Int16Array
// of interleaved left and right sample frames at 44100 Hz, exactly the
// samples of trilldax-capture --from F --wav. With &keep=sound only the sound
// is kept, so that a long stretch of it fits. page.state becomes 'done', or
// 'failed' with one line that says why; page.module is the module the show
// played, as made from the song file.
//
// The parameters are checked before anything starts: N a whole number from
// the title's 401 frames to maxFrames, F a whole number below N, and what is
// kept within keptBytes: the frames (N - F at most maxKept) or, with
// &keep=sound, their sound alone.
import createTrilldaxCapture from './trilldax-capture.js';
import { fetchMusic, handMusic, programOptions } from './music.js';

const titleFrames = 401;
const recordBytes = 64000 + 768;
// The capture runs on the page's main thread, which it holds up: about an
// hour of the show at most.
export const maxFrames = 252000;
// The kept records live in the page's memory.
const keptBytes = 128 * 1024 * 1024;
export const maxKept = Math.floor(keptBytes / recordBytes);

// Sample frames of sound after n presents, as host/headless/capture_sound.h
// counts them: floor(n * 3168144 / 5035), exact below 2^53.
const soundFramesFor = (n) => Math.floor(n * 3168144 / 5035);
const soundFrameBytes = 4;

// A whole number written plainly (digits only), or NaN.
function wholeNumber(text) {
  return /^[0-9]{1,9}$/.test(text) ? Number(text) : NaN;
}

// The parameters, or the one line that refuses them.
export function captureParameters(params) {
  const frames = wholeNumber(params.get('capture'));
  const from = params.has('from') ? wholeNumber(params.get('from')) : 0;
  if (!(frames >= titleFrames && frames <= maxFrames)) {
    return { refused: 'Capture mode: ?capture=N takes a whole number of frames from ' + titleFrames +
      ' (the title) to ' + maxFrames + '.' };
  }
  if (!(from >= 0 && from < frames)) {
    return { refused: 'Capture mode: &from=F takes a whole number of the first frame kept, below N (' + frames + ').' };
  }
  const keep = params.get('keep');
  if (keep !== null && keep !== 'sound') {
    return { refused: 'Capture mode: &keep= takes sound (the sound alone, no frames).' };
  }
  const soundOnly = keep === 'sound';
  const soundBytes = (soundFramesFor(frames) - soundFramesFor(from)) * soundFrameBytes;
  if (!soundOnly && frames - from > maxKept) {
    return { refused: 'Capture mode: ' + (frames - from) + ' frames to keep, more than the ' + maxKept +
      ' that fit in ' + keptBytes / 1024 / 1024 + ' MiB: raise &from=F, or keep the sound alone (&keep=sound).' };
  }
  if (soundOnly && soundBytes > keptBytes) {
    return { refused: 'Capture mode: the sound of ' + (frames - from) + ' frames is more than fits in ' +
      keptBytes / 1024 / 1024 + ' MiB: raise &from=F.' };
  }
  return { frames, from, soundOnly, soundSamples: soundBytes / 2 };
}

export async function runCapture(page, params, print) {
  const { say, fail } = page;
  const p = captureParameters(params);
  if (p.refused) {
    fail(p.refused);
    return;
  }
  say('Capturing ' + p.frames + ' frames…');
  page.sound = new Int16Array(p.soundSamples);
  let soundAt = 0;
  let capture;
  let music;
  try {
    const wasm = page.load('trilldax-capture.wasm');
    [capture, music] = await Promise.all([
      createTrilldaxCapture({
        page: {
          captureFrame(number, frame, dac) {
            if (p.soundOnly) return;
            const record = new Uint8Array(recordBytes);
            record.set(frame);
            record.set(dac, 64000);
            page.frames.set(number, record);
          },
          captureSound(samples) {
            // Never more than the frames' share: the program mixes no further.
            page.sound.set(samples.subarray(0, page.sound.length - soundAt), soundAt);
            soundAt += samples.length;
          },
        },
        ...programOptions('trilldax-capture.wasm', wasm, print, fail),
      }),
      fetchMusic(page.load),
      wasm,
    ]);
  } catch (e) {
    fail(e.message);
    return;
  }
  const refused = handMusic(capture, music);
  if (refused) {
    fail(refused);
    return;
  }
  // The module as made from the song file, for checks against the native build's.
  page.module = capture.HEAPU8.slice(capture._web_module(), capture._web_module() + capture._web_module_length());
  page.state = 'running';
  const status = capture._web_capture(p.frames, p.from);
  page.status = status;
  if (status !== 0) {
    fail(page.console.length ? page.console[page.console.length - 1] : 'The capture failed.');
    return;
  }
  if (soundAt !== page.sound.length) {
    fail('The capture gave ' + soundAt / 2 + ' sample frames of sound, not ' + page.sound.length / 2 + '.');
    return;
  }
  page.state = 'done';
  say('Captured ' + p.frames + ' frames; ' + (p.soundOnly ? 'the sound' : 'frames') + ' of ' + p.from + ' to ' +
    (p.frames - 1) + (p.soundOnly ? ' is in trilldax.sound.' : ' are in trilldax.frames, their sound in trilldax.sound.'));
}
