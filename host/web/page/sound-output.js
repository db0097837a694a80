// The page's side of the show's sound output (host/web/web_sound.cpp), on the
// thread that runs the show (show-runner.js): how much the ring of the
// AudioWorklet (audio-worklet.js) can take, and the blocks of mixed sound
// posted to it.

// port: a MessagePort to the worklet's ring, or null where there is no sound.
// audio: the page's sound figures ({rate, written, played, playedAt,
// underruns, firstAtPresent}), kept here; playedAt is when the worklet's
// latest count came in, in ms since the epoch (performance.timeOrigin +
// now(): the same clock on every thread). presents(): the presents so far. record: null,
// or an Int16Array that the first of the sound goes into.
export function soundOutput(port, audio, presents, record) {
  // The ring's fill the output keeps: about 4096 sample frames.
  const target = 4096;
  if (port) {
    port.onmessage = (event) => {
      audio.played = event.data.played;
      audio.playedAt = performance.timeOrigin + performance.now();
      audio.underruns = event.data.underruns;
    };
  }
  return {
    audioRate: () => (port && audio.rate >= 8000 && audio.rate <= 65535 ? audio.rate : 0),
    audioRoom: () => (port ? Math.max(0, target - (audio.written - audio.played)) : 0),
    audioWrite(samples) {
      const copy = samples.slice();
      if (audio.firstAtPresent < 0) audio.firstAtPresent = presents();
      if (record && audio.written * 2 < record.length) {
        record.set(copy.subarray(0, record.length - audio.written * 2), audio.written * 2);
      }
      audio.written += copy.length / 2;
      port.postMessage(copy, [copy.buffer]);
    },
    audioStop() {
      if (port) port.postMessage('stop');
    },
  };
}
