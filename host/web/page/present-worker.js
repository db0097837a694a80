// The 2D picture, drawn off the page's main thread (page.js, where WebGL has
// no GPU): the shown canvas, handed over as an OffscreenCanvas, is a whole
// enlargement (nearest) of the 320 x 200 picture at least as large as its
// place, which the browser scales smoothly down to the place.
//
// Messages in: {canvas} once; {width, height} the canvas's size;
// {present} a present, an ArrayBuffer of its 64000 indices and then its 256
// RGBA entries, of which the latest is drawn at the display's rate (at once
// where a worker has no animation frames); {black} the picture before the
// first present; {present, read: id} drawn at once, and the canvas's pixels
// posted back as {read: id, width, height, data}. The presents' buffers go
// back once drawn or passed over, a few at a time as {buffers} (each message
// wakes the page's main thread, so one per present would cost it more than
// the present itself).
'use strict';

let canvas = null;
let context = null;
const source = new OffscreenCanvas(320, 200);
const sourceContext = source.getContext('2d');
const picture = new ImageData(320, 200);
const pixels = new Uint32Array(picture.data.buffer);
let latest = null;     // the present to draw at the next animation frame
let scheduled = false;
const spent = [];      // buffers drawn or passed over, not yet given back
const spentBatch = 8;

function draw(m) {
  if (m.present) {
    const frame = new Uint8Array(m.present, 0, 64000);
    const colours = new Uint32Array(m.present, 64000, 256);
    for (let i = 0; i < frame.length; i++) pixels[i] = colours[frame[i]];
    sourceContext.putImageData(picture, 0, 0);
  } else {
    pixels.fill(0xFF000000);
    sourceContext.putImageData(picture, 0, 0);
  }
  redraw();
}

// The small canvas, enlarged into the shown one.
function redraw() {
  context.imageSmoothingEnabled = false;
  context.drawImage(source, 0, 0, canvas.width, canvas.height);
}

function giveBack(m) {
  if (!m || !m.present) return;
  spent.push(m.present);
  if (spent.length < spentBatch) return;
  const buffers = spent.splice(0);
  postMessage({ buffers }, buffers);
}

function drawLatest() {
  scheduled = false;
  if (!latest) return;
  draw(latest);
  giveBack(latest);
  latest = null;
}

onmessage = (event) => {
  const m = event.data;
  if (m.canvas) {
    canvas = m.canvas;
    context = canvas.getContext('2d', { alpha: false });
    pixels.fill(0xFF000000);
    return;
  }
  if (m.width) {
    canvas.width = m.width;  // which clears it
    canvas.height = m.height;
    redraw();
    return;
  }
  if (m.read !== undefined) {
    draw(m);
    const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
    const reply = { read: m.read, width: canvas.width, height: canvas.height, data };
    if (m.present) spent.push(m.present);
    reply.buffers = spent.splice(0);
    postMessage(reply, [data.buffer, ...reply.buffers]);
    return;
  }
  giveBack(latest);
  latest = m;
  if (typeof requestAnimationFrame !== 'function') {
    drawLatest();
  } else if (!scheduled) {
    scheduled = true;
    requestAnimationFrame(drawLatest);
  }
};
