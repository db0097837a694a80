// The picture by WebGL (page.js, or show-worker.js where the show runs in
// the page's worker): a fragment shader scales the frame as the window host
// does (see page.js, The picture) from the frame's 64000 indices and the 256
// widened DAC entries (web_palette_latest()), uploaded as two textures at each
// drawn present, into a canvas (or an OffscreenCanvas) of exactly the place's
// device pixels.
//
// glPicture(canvas, softwareToo, module): null where there is no WebGL, or
// where it is drawn in software and softwareToo is false; module() is the
// show's module or null before it is there.
'use strict';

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

// eslint-disable-next-line no-unused-vars
function glPicture(canvas, softwareToo, module) {
  // WebGL drawn in software (no GPU, or one the browser will not use) costs
  // far more than the 2D canvas: such a context is refused unless asked for.
  const gl = canvas.getContext('webgl', { alpha: false, antialias: false, depth: false, stencil: false,
    failIfMajorPerformanceCaveat: !softwareToo });
  if (!gl) return null;
  const info = gl.getExtension('WEBGL_debug_renderer_info');
  const name = info ? String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL)) : '';
  const release = () => {
    const lose = gl.getExtension('WEBGL_lose_context');
    if (lose) lose.loseContext();
  };
  if (!softwareToo && /swiftshader|llvmpipe|softpipe|software/i.test(name)) {
    release();
    return null;
  }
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
    const t = gl.createTexture();
    gl.activeTexture(gl.TEXTURE0 + unit);
    gl.bindTexture(gl.TEXTURE_2D, t);
    gl.texImage2D(gl.TEXTURE_2D, 0, format, w, h, 0, format, gl.UNSIGNED_BYTE, null);
    for (const p of [gl.TEXTURE_MIN_FILTER, gl.TEXTURE_MAG_FILTER]) gl.texParameteri(gl.TEXTURE_2D, p, gl.NEAREST);
    for (const p of [gl.TEXTURE_WRAP_S, gl.TEXTURE_WRAP_T]) gl.texParameteri(gl.TEXTURE_2D, p, gl.CLAMP_TO_EDGE);
    gl.uniform1i(gl.getUniformLocation(shaders, name), unit);
  };
  texture(0, gl.LUMINANCE, 320, 200, 'frame');
  texture(1, gl.RGBA, 256, 1, 'palette');
  const placeSize = gl.getUniformLocation(shaders, 'place');
  return {
    kind: 'webgl',
    size: canvas,
    release,
    resize(box) {
      canvas.width = box.w;
      canvas.height = box.h;
      gl.viewport(0, 0, box.w, box.h);
      gl.uniform2f(placeSize, box.w, box.h);
    },
    draw() {
      const program = module();
      const palette = program ? program._web_palette_latest() : 0;
      if (palette === 0 || gl.isContextLost()) {
        gl.clearColor(0, 0, 0, 1);
        gl.clear(gl.COLOR_BUFFER_BIT);
        return;
      }
      const frame = program._web_presented_frame();
      gl.activeTexture(gl.TEXTURE0);
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 320, 200, gl.LUMINANCE, gl.UNSIGNED_BYTE,
        program.HEAPU8.subarray(frame, frame + 64000));
      gl.activeTexture(gl.TEXTURE1);
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 256, 1, gl.RGBA, gl.UNSIGNED_BYTE,
        program.HEAPU8.subarray(palette, palette + 1024));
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
}
