// The 2D picture, drawn off the page's main thread (page.js, where WebGL has
// no GPU): the shown canvas, handed over as an OffscreenCanvas, is a whole
// enlargement (nearest) of the 320 x 200 picture at least as large as its
// place, which the browser scales smoothly down to the place.
//
// Messages in: {canvas} once; {width, height} the canvas's size;
// {frame, palette} a present to draw (64000 indices, 256 RGBA entries);
// {frame, palette, read: id} the same, then the canvas's pixels are posted
// back as {read: id, width, height, data}; after any other present, {drawn}.
'use strict';

let canvas = null;
let context = null;
const source = new OffscreenCanvas(320, 200);
const sourceContext = source.getContext('2d');
const picture = new ImageData(320, 200);
const pixels = new Uint32Array(picture.data.buffer);

onmessage = (event) => {
  const m = event.data;
  if (m.canvas) {
    canvas = m.canvas;
    context = canvas.getContext('2d', { alpha: false });
    return;
  }
  if (m.width) {
    canvas.width = m.width;
    canvas.height = m.height;
  }
  if (m.frame) {
    const colours = new Uint32Array(m.palette.buffer, m.palette.byteOffset, 256);
    const frame = m.frame;
    for (let i = 0; i < frame.length; i++) pixels[i] = colours[frame[i]];
    sourceContext.putImageData(picture, 0, 0);
    context.imageSmoothingEnabled = false;
    context.drawImage(source, 0, 0, canvas.width, canvas.height);
  } else if (m.black) {
    context.fillStyle = '#000';
    context.fillRect(0, 0, canvas.width, canvas.height);
  }
  if (m.read !== undefined) {
    const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
    postMessage({ read: m.read, width: canvas.width, height: canvas.height, data }, [data.buffer]);
  } else if (m.frame || m.black) {
    postMessage({ drawn: true });
  }
};
