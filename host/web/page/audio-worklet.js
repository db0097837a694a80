// The ring the show's sound output fills (host/web/web_sound.cpp), played on
// the audio thread. The page posts blocks of 16-bit stereo sample frames
// (Int16Array, interleaved) and 'stop', on the node's port or on a
// MessagePort first posted on it; the ring reports every 16 render
// quanta (46 ms at 44100 Hz) how many sample frames it has played, so the output knows how much
// it can take, and how many quanta found it short of sound (underruns) since
// the sound began.
'use strict';

class TrilldaxRing extends AudioWorkletProcessor {
  constructor() {
    super();
    this.ring = new Int16Array(16384 * 2);  // 16384 sample frames, far more than the fill kept
    this.read = 0;       // in sample frames, counted from the start
    this.write = 0;
    this.underruns = 0;
    this.flowing = false;  // sound has come and not been stopped
    this.quanta = 0;
    // The sound comes, and the reports go, by the node's port or by a port
    // handed over on it (where a worker runs the show).
    this.reports = this.port;
    const receive = (event) => {
      if (event.data === 'stop') {
        this.flowing = false;
        this.read = this.write;
        return;
      }
      const block = event.data;
      const capacity = this.ring.length / 2;
      const frames = Math.min(block.length / 2, capacity - (this.write - this.read));
      for (let i = 0; i < frames; i++) {
        const at = ((this.write + i) % capacity) * 2;
        this.ring[at] = block[2 * i];
        this.ring[at + 1] = block[2 * i + 1];
      }
      this.write += frames;
      this.flowing = true;
    };
    this.port.onmessage = (event) => {
      if (event.data instanceof MessagePort) {
        this.reports = event.data;
        this.reports.onmessage = receive;
      } else {
        receive(event);
      }
    };
  }

  process(inputs, outputs) {
    const left = outputs[0][0];
    const right = outputs[0][1];
    const capacity = this.ring.length / 2;
    const frames = Math.min(left.length, this.write - this.read);
    for (let i = 0; i < frames; i++) {
      const at = ((this.read + i) % capacity) * 2;
      left[i] = this.ring[at] / 32768;
      right[i] = this.ring[at + 1] / 32768;
    }
    left.fill(0, frames);
    right.fill(0, frames);
    this.read += frames;
    if (this.flowing && frames < left.length) this.underruns += 1;
    this.quanta += 1;
    if (this.quanta % 16 === 0) this.reports.postMessage({ played: this.read, underruns: this.underruns });
    return true;
  }
}

registerProcessor('trilldax-ring', TrilldaxRing);
