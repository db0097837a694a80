// The picture: the latest present drawn into a canvas, by WebGL or by the 2D
// canvas. The one drawing module, used wherever the show runs (show-runner.js,
// in the show's worker or on the page's main thread); the canvas is an
// HTMLCanvasElement or an OffscreenCanvas.
//
// The place of the picture is the largest 4:3 rectangle in the window (each
// pixel 1.2 times as tall as wide, as on a CRT), in whole device pixels
// (screen.js). The picture is scaled into it as the window host scales: area
// sampling of the nearest-neighbour enlargement, so every source row and
// column covers the same share of the place. A device pixel wholly inside one
// source pixel takes its colour; only the one pixel straddling a boundary
// blends the two colours by how much of it each covers.
//
//   webgl  a fragment shader does exactly that from the frame's 64000 indices
//          and the 256 widened DAC entries (web_palette_latest()), uploaded as
//          two textures at each drawn present, into a canvas of exactly the
//          place's device pixels: the drawing thread's part is two small
//          uploads and a draw.
//   2d     the module converts the frame through its DAC (web_draw_latest());
//          the 320 x 200 picture is enlarged by whole numbers (nearest) into
//          a canvas at least as large as the place, which the browser then
//          scales smoothly down to it: the same result, blended a little
//          more, and at more cost.
//
// makePresenter(canvas, kind, softwareToo, program) gives {kind, canvasSize
// (box), resize(box), draw(), read(), lost()} (WebGL's also restore() after
// its context came back, and loser()) or null where that kind cannot
// draw into this canvas (WebGL drawn in software, the GPU's absence, is
// refused unless softwareToo: it costs far more than the 2D canvas);
// program() is the show's module or null. A box is {w, h}: the place in
// device pixels.
export const width = 320;
export const height = 200;
const frameBytes = width * height;

const shaderSource = `
  #ifdef GL_FRAGMENT_PRECISION_HIGH
  precision highp float;
  #else
  precision mediump float;
  #endif
  uniform sampler2D frame;    // 320 x 200 palette indices
  uniform sampler2D palette;  // 256 x 1 colours
  uniform vec2 place;         // the canvas's size in pixels
  // The source pixel where this output pixel starts on one axis, and the
  // share of the output pixel it covers (1.0: all of it).
  vec2 axis(float centre, float source, float target) {
    float start = (centre - 0.5) * source / target;
    float end = (centre + 0.5) * source / target;
    float first = floor(start);
    float boundary = first + 1.0;
    return vec2(first, boundary >= end ? 1.0 : (boundary - start) * target / source);
  }
  vec4 colour(float x, float y) {
    float index = texture2D(frame, (vec2(x, y) + 0.5) / vec2(320.0, 200.0)).r;
    return texture2D(palette, vec2((index * 255.0 + 0.5) / 256.0, 0.5));
  }
  void main() {
    vec2 ax = axis(gl_FragCoord.x, 320.0, place.x);
    vec2 ay = axis(place.y - gl_FragCoord.y, 200.0, place.y);
    float x1 = min(ax.x + 1.0, 319.0);
    float y1 = min(ay.x + 1.0, 199.0);
    vec4 top = mix(colour(ax.x, ay.x), colour(x1, ay.x), 1.0 - ax.y);
    vec4 bottom = mix(colour(ax.x, y1), colour(x1, y1), 1.0 - ax.y);
    gl_FragColor = vec4(mix(top, bottom, 1.0 - ay.y).rgb, 1.0);
  }`;

// WebGL's context on canvas, or null where there is none fit to use.
function webglContext(canvas, softwareToo) {
  const gl = canvas.getContext('webgl', { alpha: false, antialias: false, depth: false, stencil: false,
    failIfMajorPerformanceCaveat: !softwareToo });
  if (!gl || softwareToo) return gl;
  const info = gl.getExtension('WEBGL_debug_renderer_info');
  const name = info ? String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL)) : '';
  if (!/swiftshader|llvmpipe|softpipe|software/i.test(name)) return gl;
  const lose = gl.getExtension('WEBGL_lose_context');
  if (lose) lose.loseContext();
  return null;
}

// Whether WebGL fit to use is there: a probe on a canvas of its own.
export function webglFits(softwareToo) {
  const canvas = typeof OffscreenCanvas === 'function' ? new OffscreenCanvas(1, 1)
    : document.createElement('canvas');
  const gl = webglContext(canvas, softwareToo);
  if (!gl) return false;
  const lose = gl.getExtension('WEBGL_lose_context');
  if (lose) lose.loseContext();
  return true;
}

// The shader's program and its two textures in a (new or restored) context.
function setUpWebgl(gl) {
  const shader = (type, text) => {
    const sh = gl.createShader(type);
    gl.shaderSource(sh, text);
    gl.compileShader(sh);
    return gl.getShaderParameter(sh, gl.COMPILE_STATUS) ? sh : null;
  };
  const vertex = shader(gl.VERTEX_SHADER, 'attribute vec2 corner; void main() { gl_Position = vec4(corner, 0.0, 1.0); }');
  const fragment = shader(gl.FRAGMENT_SHADER, shaderSource);
  if (!vertex || !fragment) return null;
  const shaders = gl.createProgram();
  gl.attachShader(shaders, vertex);
  gl.attachShader(shaders, fragment);
  gl.linkProgram(shaders);
  if (!gl.getProgramParameter(shaders, gl.LINK_STATUS)) return null;
  gl.useProgram(shaders);
  // One triangle over the whole canvas.
  gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW);
  const corner = gl.getAttribLocation(shaders, 'corner');
  gl.enableVertexAttribArray(corner);
  gl.vertexAttribPointer(corner, 2, gl.FLOAT, false, 0, 0);
  gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
  const texture = (unit, format, w, h, name) => {
    gl.activeTexture(gl.TEXTURE0 + unit);
    gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
    gl.texImage2D(gl.TEXTURE_2D, 0, format, w, h, 0, format, gl.UNSIGNED_BYTE, null);
    for (const p of [gl.TEXTURE_MIN_FILTER, gl.TEXTURE_MAG_FILTER]) gl.texParameteri(gl.TEXTURE_2D, p, gl.NEAREST);
    for (const p of [gl.TEXTURE_WRAP_S, gl.TEXTURE_WRAP_T]) gl.texParameteri(gl.TEXTURE_2D, p, gl.CLAMP_TO_EDGE);
    gl.uniform1i(gl.getUniformLocation(shaders, name), unit);
  };
  texture(0, gl.LUMINANCE, width, height, 'frame');
  texture(1, gl.RGBA, 256, 1, 'palette');
  return gl.getUniformLocation(shaders, 'place');
}

function webglPresenter(canvas, softwareToo, program) {
  const gl = webglContext(canvas, softwareToo);
  if (!gl) return null;
  let placeSize = setUpWebgl(gl);
  if (!placeSize) return null;
  const presenter = {
    kind: 'webgl',
    canvasSize: (box) => box,
    resize(box) {
      canvas.width = box.w;
      canvas.height = box.h;
      gl.viewport(0, 0, box.w, box.h);
      gl.uniform2f(placeSize, box.w, box.h);
    },
    lost: () => gl.isContextLost(),
    // After the context came back: everything in it is made anew.
    restore() {
      placeSize = setUpWebgl(gl);
      if (placeSize) presenter.resize({ w: canvas.width, h: canvas.height });
      return placeSize !== null;
    },
    // The extension that loses and restores the context on purpose (tests).
    loser: () => gl.getExtension('WEBGL_lose_context'),
    draw() {
      if (gl.isContextLost()) return;
      const p = program();
      const palette = p ? p._web_palette_latest() : 0;
      if (palette === 0) {
        gl.clearColor(0, 0, 0, 1);
        gl.clear(gl.COLOR_BUFFER_BIT);
        return;
      }
      const frame = p._web_presented_frame();
      gl.activeTexture(gl.TEXTURE0);
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, width, height, gl.LUMINANCE, gl.UNSIGNED_BYTE,
        p.HEAPU8.subarray(frame, frame + frameBytes));
      gl.activeTexture(gl.TEXTURE1);
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 256, 1, gl.RGBA, gl.UNSIGNED_BYTE,
        p.HEAPU8.subarray(palette, palette + 1024));
      gl.drawArrays(gl.TRIANGLES, 0, 3);
    },
    // The canvas's pixels, top row first; right after a draw.
    read() {
      const w = canvas.width;
      const h = canvas.height;
      const flipped = new Uint8Array(w * h * 4);
      gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, flipped);
      const data = new Uint8Array(w * h * 4);
      for (let y = 0; y < h; y++) data.set(flipped.subarray((h - 1 - y) * w * 4, (h - y) * w * 4), y * w * 4);
      return { width: w, height: h, data };
    },
  };
  return presenter;
}

function canvasPresenter(canvas, program) {
  const context = canvas.getContext('2d', { alpha: false });
  if (!context) return null;
  const source = typeof OffscreenCanvas === 'function' ? new OffscreenCanvas(width, height)
    : Object.assign(document.createElement('canvas'), { width, height });
  const sourceContext = source.getContext('2d');
  let picture = null;  // ImageData over the module's RGBA picture
  const enlarge = (box) => ({ w: width * Math.max(1, Math.ceil(box.w / width)),
    h: height * Math.max(1, Math.ceil(box.h / height)) });
  return {
    kind: '2d',
    canvasSize: enlarge,
    resize(box) {
      const size = enlarge(box);
      canvas.width = size.w;  // which clears it
      canvas.height = size.h;
    },
    lost: () => false,
    draw() {
      const p = program();
      const address = p ? p._web_draw_latest() : 0;
      if (address === 0) {
        sourceContext.fillStyle = '#000';
        sourceContext.fillRect(0, 0, width, height);
      } else {
        if (picture === null || picture.data.byteOffset !== address) {
          picture = new ImageData(new Uint8ClampedArray(p.HEAPU8.buffer, address, frameBytes * 4), width, height);
        }
        sourceContext.putImageData(picture, 0, 0);
      }
      context.imageSmoothingEnabled = false;
      context.drawImage(source, 0, 0, canvas.width, canvas.height);
    },
    read() {
      return { width: canvas.width, height: canvas.height,
        data: context.getImageData(0, 0, canvas.width, canvas.height).data };
    },
  };
}

export function makePresenter(canvas, kind, softwareToo, program) {
  return kind === 'webgl' ? webglPresenter(canvas, softwareToo, program) : canvasPresenter(canvas, program);
}
