// The console: text mode's 80 x 25, as the show's lines leave it, laid in
// the picture's place once the show has switched back to text mode.
import { place } from './screen.js';

// Lays out lines (the show's console lines, as printed) in panel and shows it.
export function showConsole(panel, lines) {
  const rows = [];
  for (const text of lines) {
    for (const part of String(text).split('\n')) {
      let rest = part;
      do {
        rows.push(rest.slice(0, 80));
        rest = rest.slice(80);
      } while (rest.length > 0);
    }
  }
  panel.textContent = rows.slice(-25).join('\n');
  const box = place(panel);
  const rowPx = box.h / box.ratio / 25;
  panel.style.lineHeight = rowPx + 'px';
  // A monospace cell is about 0.6 of its font size wide.
  panel.style.fontSize = Math.min(rowPx, box.w / box.ratio / 80 / 0.6) + 'px';
  panel.hidden = false;
}
