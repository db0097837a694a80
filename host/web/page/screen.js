// The picture's place on the page, and fullscreen.
//
// The place is the largest 4:3 rectangle in the window, centred, in whole
// device pixels: the canvas and the console are laid there (presenter.js says
// how the picture is scaled into it). In fullscreen the window is the screen,
// so the same rule letterboxes the picture there.
//
// Fullscreen, as in the desktop program and none of them the show's
// keystroke: the control over the picture (shown while the pointer moves
// over the page, gone a moment after it stops), a double-click on the
// picture, and Alt+Return. The browser's own ways in and out (F11, Escape)
// keep working and are no keystroke either. The whole page goes fullscreen,
// so the console and the page's line stay where they are.

// The largest 4:3 rectangle in the window, placed on element; {w, h} in
// device pixels and the ratio of device pixels to CSS pixels.
export function place(element) {
  const ratio = window.devicePixelRatio || 1;
  const deviceW = Math.max(1, Math.floor(window.innerWidth * ratio));
  const deviceH = Math.max(1, Math.floor(window.innerHeight * ratio));
  let w = deviceW;
  let h = Math.floor(w * 3 / 4);
  if (h > deviceH) {
    h = deviceH;
    w = Math.floor(h * 4 / 3);
  }
  element.style.width = w / ratio + 'px';
  element.style.height = h / ratio + 'px';
  element.style.left = Math.floor((deviceW - w) / 2) / ratio + 'px';
  element.style.top = Math.floor((deviceH - h) / 2) / ratio + 'px';
  return { w, h, ratio };
}

const root = document.documentElement;
const canFullscreen = typeof root.requestFullscreen === 'function' && document.fullscreenEnabled !== false;

export function isFullscreen() {
  return !!document.fullscreenElement;
}

export function toggleFullscreen() {
  if (!canFullscreen) return;
  if (document.fullscreenElement) {
    document.exitFullscreen().catch(() => {});
  } else {
    root.requestFullscreen({ navigationUI: 'hide' }).catch(() => {});
  }
}

// Keys that switch fullscreen or leave it, ours and the browser's: never the
// show's keystroke.
export function isFullscreenKey(event) {
  return (event.key === 'Enter' && event.altKey) || event.key === 'F11' ||
    (event.key === 'Escape' && isFullscreen());
}

// The control over the picture: control is its button, picture() the
// picture's current element (a fresh canvas may take its place).
export function fullscreenControl(control, picture) {
  if (!canFullscreen) return { show() {} };
  const idleMs = 2500;
  let timer = null;
  const show = () => {
    control.hidden = false;
    document.body.classList.remove('idle');
    clearTimeout(timer);
    timer = setTimeout(() => {
      control.hidden = true;
      document.body.classList.add('idle');
    }, idleMs);
  };
  const label = () => {
    control.setAttribute('aria-label', isFullscreen() ? 'Leave fullscreen' : 'Fullscreen');
    control.title = control.getAttribute('aria-label') + ' (Alt+Return, or double-click the picture)';
  };
  label();
  control.addEventListener('click', (event) => {
    event.stopPropagation();
    // The focus goes back to the page: keys are the show's, and Return or
    // Space would press the control again.
    control.blur();
    toggleFullscreen();
  });
  document.addEventListener('fullscreenchange', label);
  window.addEventListener('pointermove', (event) => {
    if (event.pointerType !== 'touch' && !picture().hidden) show();
  });
  document.addEventListener('dblclick', (event) => {
    if (event.target === picture()) toggleFullscreen();
  });
  return { show };
}
