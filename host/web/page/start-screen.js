// The start screen, on the page from its first paint: "Loading…" (in
// index.html), then the download's progress, then the gesture that browsers
// ask for before they play sound. A click or a tap on it, or a key (page.js
// hands them over: begin), starts the show; one made while the page loads
// starts it once it is ready. It is not the show's keystroke.

// start: the screen, go: its line that says what happens next.
export function startScreen(start, go) {
  let begin;
  const gesture = new Promise((resolve) => {
    begin = resolve;
  });
  start.addEventListener('click', (event) => {
    event.preventDefault();
    begin();
  });
  start.focus();
  return {
    gesture,  // resolves at the first gesture
    begin,
    // files: [bytes so far, the whole or 0] of each file being fetched.
    loading(files) {
      const sum = (i) => files.reduce((all, f) => all + f[i], 0);
      go.textContent = 'Loading… ' + (files.every((f) => f[1]) ? Math.floor(100 * sum(0) / sum(1)) + ' %' :
        Math.round(sum(0) / 1024) + ' KB');
    },
    ready() {
      go.textContent = 'Click, tap or press a key to start, with sound';
    },
  };
}
