// The show's worker, wherever a worker can draw into the canvas
// (OffscreenCanvas): the show's module, its sound output and its picture run
// here (show-runner.js says how and by which messages), and the page's main
// thread only hears of them now and then. Its timer wakes, the show's frames,
// the sound's blocks and the drawing all happen on this thread.
import { showRunner } from './show-runner.js';

const runner = showRunner((message, transfer) => postMessage(message, transfer || []));
onmessage = (event) => runner.receive(event.data);
