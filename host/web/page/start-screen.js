// The start screen: the gesture that browsers ask for before they play
// sound. A click, a tap or a key (not a modifier alone, nor a key held down
// from before) starts the show; it is not the show's keystroke.
import { isModifierKey } from './keys.js';

// Shows the start screen and resolves with the gesture's event; the caller
// starts the audio from within it.
export function waitForStart(start, go) {
  go.textContent = 'Click, tap or press a key to start, with sound';
  start.hidden = false;
  start.focus();
  return new Promise((resolve) => {
    const begin = (event) => {
      if (event.type === 'keydown' && (event.repeat || isModifierKey(event))) return;
      start.removeEventListener('click', begin);
      window.removeEventListener('keydown', begin);
      event.preventDefault();
      start.hidden = true;
      resolve(event);
    };
    start.addEventListener('click', begin);
    window.addEventListener('keydown', begin);
  });
}
