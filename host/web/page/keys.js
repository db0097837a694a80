// Which key presses are the show's keystroke: one that would put a keystroke
// into a PC keyboard buffer. A modifier alone is none, nor is a key's
// auto-repeat (a key held down from the start screen on would otherwise end
// the show as soon as its title is over), nor a key that switches
// fullscreen (screen.js).
import { isFullscreenKey } from './screen.js';

const modifierKeys = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS', 'Super', 'Hyper', 'Fn',
  'FnLock', 'CapsLock', 'NumLock', 'ScrollLock', 'Symbol', 'SymbolLock']);

function isModifierKey(event) {
  return modifierKeys.has(event.key);
}

export function isKeystroke(event) {
  return !event.repeat && !isModifierKey(event) && !isFullscreenKey(event);
}
